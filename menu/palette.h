// The menu program's palette: named colour slots with a colour and a
// monochrome value each; start-up chooses the scheme.
#pragma once

// The colour numbers of the slots in the scheme in force.
struct Palette {
  int fgBlack, fgBlue, fgGreen, fgCyan, fgRed, fgMagenta, fgWhite, fgGrey;
  int fgLightBlue, fgLightGreen, fgLightCyan, fgLightRed, fgLightMagenta, fgYellow;
  int fgFrame, fgOption;
  int bgBlack, bgBlue, bgGreen, bgCyan, bgRed, bgMagenta, bgBrown, bgWhite;
};

extern Palette gPalette;

// Chooses the colour values, or the monochrome values when mono is set.
void ChoosePalette(bool mono);

// The attribute byte of a foreground and a background colour.
inline int Attr(int fg, int bg) { return ((bg & 0x0F) << 4) | (fg & 0x0F); }
