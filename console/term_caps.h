// The capabilities the screen writer uses, read from the terminal
// description that SetUpTerminfo loaded.
#pragma once

#include "console/render.h"

// Fills caps from the loaded description: the strings without parameters
// as they go out (padding interpreted), the ones with parameters as the
// description holds them (TerminfoParam expands and pads them).
void LoadTermCaps(TermCaps& caps);
