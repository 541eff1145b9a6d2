// The terminal's mouse reports in their SGR form, ESC [ < b ; x ; y M for a
// press and ... m for a release: decoded beside the keys, with "need more
// bytes" as an answer while a report is arriving.
#pragma once

#include <cstddef>

#include "console/key_decoder.h"

// True when the input (at least three bytes) starts as a report: ESC [ <.
bool StartsMouseReport(const char* input, size_t n);

// Decodes a report at the start of the input: the mouse key and its event,
// or the bytes ignored when the report names an unknown button, a cell off
// the screen, or is broken or over-long. With final set (the Esc delay has
// passed) a report still incomplete is ignored whole, never typed.
DecodeResult DecodeMouseReport(const char* input, size_t n, bool final);
