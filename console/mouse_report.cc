// SGR mouse reports.
#include "console/mouse_report.h"

#include "console/keys.h"
#include "console/screen.h"

namespace {

// No terminal sends a report this long; longer runs are not reports.
constexpr size_t kLongestReport = 32;

// The most digits a number of a report may have; more is off the screen.
constexpr size_t kMostDigits = 4;

// The button bits of a report without the Shift, Meta and Ctrl bits.
constexpr int kModifierBits = 4 | 8 | 16;

// The three numbers of a report between "ESC [ <" and its final byte;
// false unless there are exactly three, each of 1 to kMostDigits digits.
bool ReadNumbers(const char* p, size_t n, int numbers[3]) {
  size_t i = 0;
  for (int count = 0; count < 3; count++) {
    if (count > 0 && (i >= n || p[i++] != ';')) return false;
    size_t start = i;
    int value = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') value = value * 10 + (p[i++] - '0');
    if (i == start || i - start > kMostDigits) return false;
    numbers[count] = value;
  }
  return i == n;
}

}  // namespace

bool StartsMouseReport(const char* input, size_t n) {
  return n >= 3 && input[0] == '\x1b' && input[1] == '[' && input[2] == '<';
}

DecodeResult DecodeMouseReport(const char* input, size_t n, bool final) {
  size_t i = 3;
  while (i < n && ((input[i] >= '0' && input[i] <= '9') || input[i] == ';')) i++;
  if (i >= n) {
    if (final || n > kLongestReport) return {DECODE_IGNORED, "", n};
    return {DECODE_NEED_MORE, "", 0};
  }
  char last = input[i];
  if (last != 'M' && last != 'm') {
    // Not a report after all: dropped up to its end, the byte that broke it
    // kept unless it could end a sequence.
    bool ends = last >= 0x40 && last <= 0x7E;
    return {DECODE_IGNORED, "", ends ? i + 1 : i};
  }
  DecodeResult ignored{DECODE_IGNORED, "", i + 1};
  if (i + 1 > kLongestReport) return ignored;
  int numbers[3];
  if (!ReadNumbers(input + 3, i - 3, numbers)) return ignored;
  int button = numbers[0] & ~kModifierBits;
  bool released = last == 'm';
  MouseEvent event{MOUSE_LEFT, released, numbers[2], numbers[1]};
  if (button == 0) {
    event.button = MOUSE_LEFT;
  } else if (button == 2) {
    event.button = MOUSE_RIGHT;
  } else if (button == 64 && !released) {
    event.button = MOUSE_WHEEL_UP;
  } else if (button == 65 && !released) {
    event.button = MOUSE_WHEEL_DOWN;
  } else {
    return ignored;  // the middle button, motion, further buttons and wheels
  }
  if (event.row < 1 || event.row > kScreenRows || event.column < 1 || event.column > kScreenColumns) return ignored;
  DecodeResult result{DECODE_KEY, std::string(1, '\0') + static_cast<char>(KEY_SCAN_MOUSE), i + 1};
  result.mouse = event;
  return result;
}
