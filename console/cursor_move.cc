// The cheapest cursor motion: a vertical part and a horizontal part, each
// the shortest of the terminal's ways, against one absolute move.
#include "console/cursor_move.h"

#include <cstdlib>

#include "console/terminfo.h"

namespace {

// Steps of a one-cell motion are worth trying only for short distances.
constexpr int kMostSteps = 4;

// A capability repeated n times, or "" when it is missing.
std::string Repeat(const std::string& cap, int n) {
  std::string out;
  if (cap.empty()) return out;
  for (int i = 0; i < n; i++) out += cap;
  return out;
}

// Keeps the shorter of a best-so-far and a candidate (an empty candidate is
// no candidate); found tells whether any was kept.
void Keep(std::string* best, bool* found, const std::string& candidate) {
  if (candidate.empty()) return;
  if (!*found || candidate.size() < best->size()) {
    *best = candidate;
    *found = true;
  }
}

// The shortest motion along the column from one row to another; the column
// stays. False when the terminal offers none.
bool Vertical(const CursorCaps& caps, int from, int to, std::string* out) {
  out->clear();
  if (from == to) return true;
  bool found = false;
  int n = std::abs(to - from);
  if (to < from) {
    if (n <= kMostSteps) Keep(out, &found, Repeat(caps.cuu1, n));
    if (n <= kMostSteps) Keep(out, &found, Repeat(caps.ri, n));  // never at the top row: the target is below it
    if (!caps.cuu.empty()) Keep(out, &found, TerminfoParam(caps.cuu, n));
  } else {
    if (n <= kMostSteps) Keep(out, &found, Repeat(caps.cud1, n));
    if (!caps.cud.empty()) Keep(out, &found, TerminfoParam(caps.cud, n));
  }
  if (!caps.vpa.empty()) Keep(out, &found, TerminfoParam(caps.vpa, to));
  return found;
}

// The shortest motion along the row from one column to another; the row
// stays. withReturn also tries a carriage return and a move right from the
// first column. False when the terminal offers none.
bool Horizontal(const CursorCaps& caps, int from, int to, bool withReturn, std::string* out) {
  out->clear();
  if (from == to) return true;
  bool found = false;
  int n = std::abs(to - from);
  if (to < from) {
    if (n <= kMostSteps) Keep(out, &found, Repeat(caps.cub1, n));
    if (!caps.cub.empty()) Keep(out, &found, TerminfoParam(caps.cub, n));
  } else {
    if (n <= kMostSteps) Keep(out, &found, Repeat(caps.cuf1, n));
    if (!caps.cuf.empty()) Keep(out, &found, TerminfoParam(caps.cuf, n));
  }
  if (!caps.hpa.empty()) Keep(out, &found, TerminfoParam(caps.hpa, to));
  std::string rest;
  if (withReturn && !caps.cr.empty() && Horizontal(caps, 0, to, false, &rest)) Keep(out, &found, caps.cr + rest);
  return found;
}

}  // namespace

void DefaultCursorCaps(CursorCaps& caps) {
  caps.cup = "\x1b[%i%p1%d;%p2%dH";
  caps.cr = "\r";
  caps.cuu1 = "\x1b[A";
  caps.cud1 = "\n";
  caps.cub1 = "\b";
  caps.cuf1 = "\x1b[C";
  caps.ri = "\x1bM";
  caps.cuu = "\x1b[%p1%dA";
  caps.cud = "\x1b[%p1%dB";
  caps.cub = "\x1b[%p1%dD";
  caps.cuf = "\x1b[%p1%dC";
  caps.hpa = "\x1b[%i%p1%dG";
  caps.vpa = "\x1b[%i%p1%dd";
}

std::string CursorMove(const CursorCaps& caps, int fromRow, int fromColumn, int row, int column) {
  std::string absolute = TerminfoParam(caps.cup, row, column);
  if (fromRow < 0 || fromColumn < 0) return absolute;
  std::string vertical, horizontal;
  if (!Vertical(caps, fromRow, row, &vertical) || !Horizontal(caps, fromColumn, column, true, &horizontal))
    return absolute;
  std::string relative = vertical + horizontal;
  return relative.size() < absolute.size() ? relative : absolute;
}
