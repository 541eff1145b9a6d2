// The screen writer to the terminal: turns the difference between the screen
// memory and what the terminal shows into bytes. It keeps what it last sent
// (pen, cursor, character set) so that nothing goes out twice. No I/O here.
#pragma once

#include <string>

#include "console/cursor_move.h"
#include "console/screen.h"

// The terminal capabilities the writer uses, from terminfo or built in.
// Strings without parameters are held as they go out, their padding
// already interpreted by terminfo's output routine; the ones with
// parameters go out through TerminfoParam, which does the same.
struct TermCaps {
  CursorCaps motion;  // cursor moves
  std::string sgr0;   // all attributes off
  std::string setaf;  // foreground colour
  std::string setab;  // background colour
  std::string bold;
  std::string rev;
  std::string civis;  // hide cursor
  std::string cnorm;  // normal cursor
  std::string clear;  // clear screen and home
  std::string rmam;   // automatic margins off
  std::string smam;   // automatic margins on
  std::string smacs;  // alternate character set on
  std::string rmacs;  // and off
  std::string enacs;  // enable the alternate character set
  std::string ss;     // cursor style (DECSCUSR)
  std::string se;     // cursor style back to the terminal's own
  std::string bel;
  std::string rep;  // repeat the last character (REP)
  char acs[128];    // line-drawing letter -> the byte that shows it; 0: none
  int colors;
  bool xenl;  // the cursor waits at the right margin after the last column
  bool bce;   // erasing fills with the background colour in force
};

// ANSI-style capabilities of xterm-256color, for the headless backend and
// for a terminal whose description lacks them.
void DefaultTermCaps(TermCaps& caps);

// What the terminal shows and how the writer last left it.
struct RenderState {
  Cell front[kScreenCells];  // what the terminal shows
  bool frontValid;           // false: nothing known, send every cell
  int row;                   // terminal cursor, from 0; -1 unknown
  int column;
  int pen;  // attribute in force; -1 unknown
  bool acsOn;
  int cursorShown;  // -1 unknown, 0 hidden, 1 shown
  int cursorStyle;  // DECSCUSR style last sent; -1 none
  bool utf8;
  bool repeatsAny;  // the terminal showed that rep repeats any character
  bool mono;        // video mode 7: reverse and bold, no colours
  int terminalColumns;
  int terminalRows;
};

// Forgets everything the writer knew about the terminal.
void InvalidateRender(RenderState& state);

// The fewest rows a terminal may have to show the screen: a terminal of 24
// rows shows rows 1 to 24 (the last holds only the background tile).
constexpr int kFewestRows = kScreenRows - 1;

// The rows of the screen memory the terminal shows: 25, or 24 on a terminal
// of 24 rows.
int RenderedRows(const RenderState& state);

// Appends the bytes that clear the whole terminal: blank in light grey on
// black (on a colour terminal that erases in its own colours, the cells
// outside the screen are written as black blanks). Afterwards nothing is
// known of what it shows.
void RenderClear(const TermCaps& caps, RenderState& state, std::string& out);

// Appends the bytes that make the terminal show the screen memory and its
// cursor; after it, the front buffer equals the screen memory.
void RenderScreen(const ScreenState& screen, const TermCaps& caps, RenderState& state, std::string& out);

// Appends the bytes that set the pen for an attribute, if it changed.
void RenderPen(int attr, const TermCaps& caps, RenderState& state, std::string& out);

// Appends a cursor move to a row and column (from 0), if it is needed.
void RenderMove(int row, int column, const TermCaps& caps, RenderState& state, std::string& out);

// Appends the bytes that show one code-page-437 character.
void RenderGlyph(unsigned char ch, const TermCaps& caps, RenderState& state, std::string& out);

// Appends the bytes that leave the terminal as the program found it.
void RenderRestore(const TermCaps& caps, RenderState& state, int row, int column, std::string& out);
