// The menu program's palette.
#include "menu/palette.h"

// Holds the palette in force, all zeros until ChoosePalette copies in the colour or the monochrome
// table.
Palette gPalette;

namespace {

const Palette kColour = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
const Palette kMono = {0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 11, 3, 0, 0, 3, 3, 3, 0, 0, 3};

}  // namespace

void ChoosePalette(bool mono) { gPalette = mono ? kMono : kColour; }
