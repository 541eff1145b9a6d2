// The screen writer to the terminal.
#include "console/render.h"

#include <cstring>

#include "common/codepage.h"
#include "console/terminfo.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI number of a PC colour 0-15.
int Ansi(int colour) { return kAnsi[colour & 7] + (colour & 8); }

// Expands a parameterised capability.
std::string Param(const std::string& cap, int a) { return TerminfoParam(cap, a); }

// True when a sequence is one plain SGR: ESC [ digits and ";" m.
bool PlainSgr(const std::string& s) {
  if (s.size() < 3 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm') return false;
  for (size_t i = 2; i + 1 < s.size(); i++)
    if (!((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) return false;
  return true;
}

// Appends two SGR sequences, as one where both are plain.
void AppendSgr(std::string& out, const std::string& a, const std::string& b) {
  if (PlainSgr(a) && PlainSgr(b)) {
    out += a.substr(0, a.size() - 1) + ";" + b.substr(2);
  } else {
    out += a + b;
  }
}

// The VT100 line-drawing letter for a code-page-437 character, or 0.
char AcsLetter(unsigned char ch) {
  switch (ch) {
    case 196:
    case 205: return 'q';  // horizontal
    case 179:
    case 186: return 'x';  // vertical
    case 218:
    case 201:
    case 213:
    case 214: return 'l';  // top left
    case 191:
    case 187:
    case 184:
    case 183: return 'k';  // top right
    case 192:
    case 200:
    case 212:
    case 211: return 'm';  // bottom left
    case 217:
    case 188:
    case 190:
    case 189: return 'j';  // bottom right
    case 195:
    case 204:
    case 198:
    case 199: return 't';  // tee right
    case 180:
    case 185:
    case 181:
    case 182: return 'u';  // tee left
    case 193:
    case 202:
    case 207:
    case 208: return 'v';  // tee up
    case 194:
    case 203:
    case 209:
    case 210: return 'w';  // tee down
    case 197:
    case 206:
    case 215:
    case 216: return 'n';  // cross
    case 176:
    case 177:
    case 178: return 'a';  // shade
    case 219: return '0';  // block
    case 24: return '-';
    case 25: return '.';
    case 26: return '+';
    case 27: return ',';
    case 248: return 'f';
    case 241: return 'g';
    case 243: return 'y';
    case 242: return 'z';
    case 227: return '{';
    case 156: return '}';
    case 249:
    case 250: return '~';
    default: return 0;
  }
}

}  // namespace

void DefaultTermCaps(TermCaps& caps) {
  DefaultCursorCaps(caps.motion);
  caps.sgr0 = "\x1b[0m";
  caps.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  caps.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  caps.bold = "\x1b[1m";
  caps.rev = "\x1b[7m";
  caps.civis = "\x1b[?25l";
  caps.cnorm = "\x1b[?12l\x1b[?25h";
  caps.clear = "\x1b[H\x1b[2J";
  caps.rmam = "\x1b[?7l";
  caps.smam = "\x1b[?7h";
  caps.smacs = "\x1b(0";
  caps.rmacs = "\x1b(B";
  caps.enacs = "";
  caps.ss = "\x1b[%p1%d q";
  caps.se = "\x1b[2 q";
  caps.bel = "\a";
  caps.rep = "%p1%c\x1b[%p2%{1}%-%db";
  memset(caps.acs, 0, sizeof caps.acs);
  for (const char* letter = "`afgijklmnopqrstuvwxyz{|}~"; *letter; letter++)
    caps.acs[static_cast<unsigned char>(*letter)] = *letter;
  caps.colors = 256;
  caps.xenl = true;
  caps.bce = true;
}

void InvalidateRender(RenderState& state) {
  state.frontValid = false;
  state.row = -1;
  state.column = -1;
  state.pen = -1;
  state.acsOn = false;
  state.cursorShown = -1;
}

int RenderedRows(const RenderState& state) { return state.terminalRows < kScreenRows ? kFewestRows : kScreenRows; }

void RenderClear(const TermCaps& caps, RenderState& state, std::string& out) {
  state.pen = -1;
  RenderPen(0x07, caps, state, out);  // from sgr0, so any line set is off too
  out += caps.clear;
  // A terminal that erases in its own colours gets the cells outside the
  // screen as black blanks; the screen's own cells are all drawn next.
  bool colour = !state.mono && caps.colors >= 8 && !caps.setab.empty();
  if (!caps.bce && colour) {
    bool skipLast = caps.rmam.empty() && !caps.xenl;  // it would scroll
    for (int row = 0; row < state.terminalRows; row++) {
      int from = row < RenderedRows(state) ? kScreenColumns : 0;
      int to = state.terminalColumns - (row == state.terminalRows - 1 && skipLast ? 1 : 0);
      if (from >= to) continue;
      state.row = state.column = -1;
      RenderMove(row, from, caps, state, out);
      out.append(static_cast<size_t>(to - from), ' ');
    }
  }
  int style = state.cursorStyle;
  InvalidateRender(state);
  state.cursorStyle = style;
}

namespace {

// How a pen shows on the terminal: bold, reverse, and the ANSI colours (-1
// where the terminal gets none).
struct PenLook {
  bool bold = false;
  bool reverse = false;
  int fg = -1;
  int bg = -1;
};

// The look of an attribute on this terminal: colours where it has them,
// bold for a bright foreground where it has only eight, and bold and
// reverse alone in monochrome.
PenLook LookOf(int attr, const TermCaps& caps, const RenderState& state) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;
  PenLook look;
  if (state.mono || caps.colors < 8 || caps.setaf.empty()) {
    look.reverse = bg != 0;
    look.bold = fg >= 8;
  } else if (caps.colors >= 16) {
    look.fg = Ansi(fg);
    look.bg = Ansi(bg);
  } else {
    look.bold = fg >= 8;
    look.fg = Ansi(fg & 7);
    look.bg = Ansi(bg & 7);
  }
  return look;
}

}  // namespace

void RenderPen(int attr, const TermCaps& caps, RenderState& state, std::string& out) {
  if (attr == state.pen) return;
  PenLook look = LookOf(attr, caps, state);
  // Attributes can only be switched off all together, so start from sgr0
  // when the old pen is unknown or had bold or reverse that this one lacks.
  PenLook old;
  bool reset = true;
  if (state.pen >= 0) {
    old = LookOf(state.pen, caps, state);
    reset = (old.bold && !look.bold) || (old.reverse && !look.reverse);
    if (!reset) {
      if (look.bold && !old.bold) out += caps.bold;
      if (look.reverse && !old.reverse) out += caps.rev;
    }
  }
  if (reset) {
    if (state.acsOn) {
      out += caps.rmacs;  // some sgr0 strings end the line set, some do not
      state.acsOn = false;
    }
    out += caps.sgr0;
    if (look.bold) out += caps.bold;
    if (look.reverse) out += caps.rev;
    old.fg = old.bg = -1;
  }
  std::string fgSet = look.fg >= 0 && look.fg != old.fg ? Param(caps.setaf, look.fg) : "";
  std::string bgSet = look.bg >= 0 && look.bg != old.bg ? Param(caps.setab, look.bg) : "";
  AppendSgr(out, fgSet, bgSet);
  state.pen = attr;
}

void RenderMove(int row, int column, const TermCaps& caps, RenderState& state, std::string& out) {
  if (state.row == row && state.column == column) return;
  out += CursorMove(caps.motion, state.row, state.column, row, column);
  state.row = row;
  state.column = column;
}

void RenderGlyph(unsigned char ch, const TermCaps& caps, RenderState& state, std::string& out) {
  if (state.utf8) {
    char32_t u = ch == 0 ? U' ' : Cp437ToUnicode(ch);
    AppendUtf8(out, u);
    return;
  }
  char letter = AcsLetter(ch);
  if (letter && caps.acs[static_cast<unsigned char>(letter)] && !caps.smacs.empty()) {
    if (!state.acsOn) {
      out += caps.smacs;
      state.acsOn = true;
    }
    out += caps.acs[static_cast<unsigned char>(letter)];
    return;
  }
  if (state.acsOn) {
    out += caps.rmacs;
    state.acsOn = false;
  }
  out += Cp437ToAscii(ch);
}

namespace {

// Changes of at most this many runs of changed cells have their runs put in
// the cheapest order; larger ones, and whole frames, go out top to bottom.
constexpr int kMostOrderedRuns = 24;

// A run of changed cells along one row: indexes [start, end).
struct ChangedRun {
  int start;
  int end;
  bool sent;
};

// True when the terminal's last cell must be left alone: without a way to
// stop the terminal scrolling, writing it on an 80x25 terminal would.
bool SkipLastCell(const TermCaps& caps, const RenderState& state) {
  return state.terminalColumns == kScreenColumns && state.terminalRows == RenderedRows(state) && caps.rmam.empty() &&
         !caps.xenl;
}

// True when a cell of the screen memory differs from what the terminal shows.
bool CellChanged(const ScreenState& screen, const RenderState& state, int index) {
  const Cell& cell = screen.cells[index];
  const Cell& shown = state.front[index];
  return !state.frontValid || shown.ch != cell.ch || shown.attr != cell.attr;
}

// Appends the changed cells of [start, end), which lie on one row.
void RenderCells(const ScreenState& screen, const TermCaps& caps, RenderState& state, std::string& out, int start,
                 int end) {
  bool skipLast = SkipLastCell(caps, state);
  int lastCell = RenderedRows(state) * kScreenColumns - 1;
  for (int index = start; index < end; index++) {
    const Cell& cell = screen.cells[index];
    Cell& shown = state.front[index];
    if (!CellChanged(screen, state, index)) continue;
    int row = index / kScreenColumns;
    int column = index % kScreenColumns;
    if (index == lastCell && skipLast) continue;
    RenderMove(row, column, caps, state, out);
    RenderPen(cell.attr, caps, state, out);
    size_t glyphAt = out.size();
    RenderGlyph(cell.ch, caps, state, out);
    // Some terminals that answer to a name with rep repeat only ASCII
    // characters (tmux, for one): a run of anything else is sent in full,
    // unless the terminal showed at the session's start that it repeats any.
    bool ascii = out.size() == glyphAt + 1 && !state.acsOn && static_cast<unsigned char>(out[glyphAt]) >= 0x20 &&
                 static_cast<unsigned char>(out[glyphAt]) < 0x7F;
    bool repeatable = ascii || (state.repeatsAny && state.utf8 && !state.acsOn);
    shown = cell;
    // A run of the same changed cell along the row goes out as one REP.
    int run = 0;
    while (repeatable && !caps.rep.empty() && column + 1 + run < kScreenColumns) {
      int next = index + 1 + run;
      const Cell& c = screen.cells[next];
      if (c.ch != cell.ch || c.attr != cell.attr || !CellChanged(screen, state, next)) break;
      if (next == lastCell && skipLast) break;
      run++;
    }
    // rep writes its character and repeats it: the character is out already.
    std::string repeat = run >= 3 && repeatable ? TerminfoParam(caps.rep, 'x', run + 1) : "";
    if (!repeat.empty() && repeat[0] == 'x') {
      out += repeat.substr(1);
      for (int k = 1; k <= run; k++) state.front[index + k] = cell;
      index += run;
      column += run;
    }
    if (column == kScreenColumns - 1) {
      state.row = -1;  // at the margin the cursor position is the terminal's guess
      state.column = -1;
    } else {
      state.column = column + 1;
    }
  }
}

// What starting a run costs from where the writer stands: the cursor move
// and the change of pen.
size_t RunCost(const ScreenState& screen, const TermCaps& caps, RenderState& state, const ChangedRun& run) {
  int row = run.start / kScreenColumns;
  int column = run.start % kScreenColumns;
  size_t cost = CursorMove(caps.motion, state.row, state.column, row, column).size();
  int pen = state.pen;
  bool acsOn = state.acsOn;
  std::string sgr;
  RenderPen(screen.cells[run.start].attr, caps, state, sgr);
  state.pen = pen;
  state.acsOn = acsOn;
  return cost + sgr.size();
}

}  // namespace

void RenderScreen(const ScreenState& screen, const TermCaps& caps, RenderState& state, std::string& out) {
  ChangedRun runs[kMostOrderedRuns];
  int count = 0;
  bool many = !state.frontValid;
  int rows = RenderedRows(state);
  for (int index = 0; index < rows * kScreenColumns && !many; index++) {
    if (!CellChanged(screen, state, index)) continue;
    int end = index + 1;
    while (end % kScreenColumns != 0 && CellChanged(screen, state, end)) end++;
    if (count == kMostOrderedRuns) {
      many = true;
    } else {
      runs[count++] = {index, end, false};
    }
    index = end - 1;
  }
  if (many) {
    for (int row = 0; row < rows; row++)
      RenderCells(screen, caps, state, out, row * kScreenColumns, (row + 1) * kScreenColumns);
  } else {
    // Nearest first: the run that is cheapest to start from where the last
    // one ended (two rows of a moving bar share one pen change this way).
    for (int sent = 0; sent < count; sent++) {
      int best = -1;
      size_t bestCost = 0;
      for (int i = 0; i < count; i++) {
        if (runs[i].sent) continue;
        size_t cost = RunCost(screen, caps, state, runs[i]);
        if (best < 0 || cost < bestCost) {
          best = i;
          bestCost = cost;
        }
      }
      runs[best].sent = true;
      RenderCells(screen, caps, state, out, runs[best].start, runs[best].end);
    }
  }
  state.frontValid = true;
  if (state.acsOn) {
    out += caps.rmacs;
    state.acsOn = false;
  }
  const HardwareCursor& hw = screen.hardware;
  bool show = hw.row >= 0 && hw.row < rows && hw.column >= 0 && hw.column < kScreenColumns;
  if (show) {
    RenderMove(hw.row, hw.column, caps, state, out);
    int style = hw.startLine == 0 ? 2 : 4;  // block or underline
    if (!caps.ss.empty() && style != state.cursorStyle) {
      out += Param(caps.ss, style);
      state.cursorStyle = style;
    }
    if (state.cursorShown != 1) out += caps.cnorm;
  } else if (state.cursorShown != 0) {
    out += caps.civis;
  }
  state.cursorShown = show ? 1 : 0;
}

void RenderRestore(const TermCaps& caps, RenderState& state, int row, int column, std::string& out) {
  if (state.acsOn) out += caps.rmacs;
  state.acsOn = false;
  out += caps.sgr0;
  state.pen = -1;
  out += caps.smam;
  if (state.cursorStyle >= 0) out += caps.se;
  state.cursorStyle = -1;
  RenderMove(row, column, caps, state, out);
  out += caps.cnorm;
  state.cursorShown = 1;
}
