// The cheapest cursor motion: a vertical part and a horizontal part, each
// the shortest of the terminal's ways, against one absolute move.
#include "console/cursor_move.h"

#include <cstdlib>
#include <initializer_list>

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

// The shortest motion along one axis from one place to another: steps of
// one (any of the given step capabilities), a counted move, or an address.
// False when the terminal offers none.
bool Along(std::initializer_list<const std::string*> steps, const std::string& counted, const std::string& address,
           int from, int to, std::string* out) {
  out->clear();
  if (from == to) return true;
  bool found = false;
  int n = std::abs(to - from);
  if (n <= kMostSteps)
    for (const std::string* step : steps) Keep(out, &found, Repeat(*step, n));
  if (!counted.empty()) Keep(out, &found, TerminfoParam(counted, n));
  if (!address.empty()) Keep(out, &found, TerminfoParam(address, to));
  return found;
}

// The shortest motion along the column from one row to another; the column
// stays. Reverse index never runs at the top row: the target is below it.
bool Vertical(const CursorCaps& caps, int from, int to, std::string* out) {
  if (to < from) return Along({&caps.cuu1, &caps.ri}, caps.cuu, caps.vpa, from, to, out);
  return Along({&caps.cud1}, caps.cud, caps.vpa, from, to, out);
}

// The shortest motion along the row from one column to another; the row
// stays. It also tries a carriage return and a move right from the first
// column.
bool Horizontal(const CursorCaps& caps, int from, int to, std::string* out) {
  bool found = to < from ? Along({&caps.cub1}, caps.cub, caps.hpa, from, to, out)
                         : Along({&caps.cuf1}, caps.cuf, caps.hpa, from, to, out);
  if (from == to) return true;
  std::string rest;
  if (!caps.cr.empty() && Along({&caps.cuf1}, caps.cuf, caps.hpa, 0, to, &rest)) Keep(out, &found, caps.cr + rest);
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
  if (!Vertical(caps, fromRow, row, &vertical) || !Horizontal(caps, fromColumn, column, &horizontal)) return absolute;
  std::string relative = vertical + horizontal;
  return relative.size() < absolute.size() ? relative : absolute;
}
