// Box frames.
#include "console/box.h"

#include "console/screen.h"

namespace {

// The frame characters of one kind of line.
struct BoxChars {
  // The initializers of kSingle and kDouble fill these by position, so a new order here must be
  // made in both.
  char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical, teeLeft, teeRight;
};

const BoxChars kSingle = {'\xda', '\xbf', '\xc0', '\xd9', '\xc4', '\xb3', '\xc3', '\xb4'};
const BoxChars kDouble = {'\xc9', '\xbb', '\xc8', '\xbc', '\xcd', '\xba', '\xcc', '\xb9'};

// Any value but BOX_DOUBLE gives the single line.
const BoxChars& CharsOf(BoxLine line) { return line == BOX_DOUBLE ? kDouble : kSingle; }

// A row of a frame: its two ends and the horizontals between them.
std::string Row(char left, char horizontal, char right, int innerWidth) {
  // A negative width counts as 0: cast to size_t it would become a huge length and the string
  // constructor would throw. Width 3 gives 5 characters, width 0 just the two ends.
  return left + std::string(static_cast<size_t>(innerWidth > 0 ? innerWidth : 0), horizontal) + right;
}

}  // namespace

char BoxSide(BoxLine line) { return CharsOf(line).vertical; }

std::string BoxTop(BoxLine line, int innerWidth) {
  const BoxChars& c = CharsOf(line);
  return Row(c.topLeft, c.horizontal, c.topRight, innerWidth);
}

std::string BoxAcross(BoxLine line, int innerWidth) {
  const BoxChars& c = CharsOf(line);
  return Row(c.teeLeft, c.horizontal, c.teeRight, innerWidth);
}

std::string BoxBottom(BoxLine line, int innerWidth) {
  const BoxChars& c = CharsOf(line);
  return Row(c.bottomLeft, c.horizontal, c.bottomRight, innerWidth);
}

std::string BoxInner(BoxLine line, const std::string& text, int innerWidth) {
  const BoxChars& c = CharsOf(line);
  std::string inner = text;
  // Blanks are added or characters dropped at the right end, so the row is as wide as BoxTop's and
  // the sides line up.
  inner.resize(static_cast<size_t>(innerWidth > 0 ? innerWidth : 0), ' ');
  return c.vertical + inner + c.vertical;
}

void PutBox(int row, int column, int innerWidth, const std::vector<std::string>& lines, BoxLine line, int attr) {
  PutText(row, column, BoxTop(line, innerWidth), attr);
  // Three lines with the top at row 5 fill rows 6 to 8 and put the bottom on row 9; with no lines
  // the bottom comes right under the top.
  for (size_t i = 0; i < lines.size(); i++)
    PutText(row + 1 + static_cast<int>(i), column, BoxInner(line, lines[i], innerWidth), attr);
  PutText(row + 1 + static_cast<int>(lines.size()), column, BoxBottom(line, innerWidth), attr);
}
