// Fuzz target: the key decoder over arbitrary terminal input. Every answer
// but "need more bytes" must use at least one byte, so decoding always ends.
// A mouse event names a known button on a cell of the screen; a report
// split anywhere waits for the rest, and one cut short is dropped whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"
#include "console/keys.h"
#include "console/mouse_report.h"

namespace {

// Aborts unless the mouse event of a decoded report is one the menu can use.
void CheckMouse(const KeyTable& table, const char* p, const DecodeResult& r) {
  const MouseEvent& e = r.mouse;
  if (e.button != MOUSE_LEFT && e.button != MOUSE_RIGHT && e.button != MOUSE_WHEEL_UP && e.button != MOUSE_WHEEL_DOWN)
    abort();
  if (e.row < 1 || e.row > 25 || e.column < 1 || e.column > 80) abort();
  if (e.released && (e.button == MOUSE_WHEEL_UP || e.button == MOUSE_WHEEL_DOWN)) abort();
  if (!StartsMouseReport(p, r.length)) abort();
  // The same report in two reads: the first part makes nothing yet, and
  // after the delay it is dropped, never typed.
  for (size_t k = 1; k < r.length; k++) {
    if (DecodeKey(table, p, k, false).status != DECODE_NEED_MORE) abort();
    DecodeResult cut = DecodeKey(table, p, k, true);
    if (k >= 3 && (cut.status != DECODE_IGNORED || cut.length != k)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KeyTable tables[2];
  static bool ready = [] {
    InitKeyTable(tables[0], true);
    InitKeyTable(tables[1], false);
    return true;
  }();
  (void)ready;
  for (const KeyTable& table : tables) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t n = size;
    while (n > 0) {
      DecodeResult r = DecodeKey(table, p, n, false);
      if (r.status == DECODE_NEED_MORE) r = DecodeKey(table, p, n, true);
      if (r.status == DECODE_NEED_MORE || r.length == 0 || r.length > n) abort();
      if (r.status == DECODE_KEY && (r.key.empty() || r.key.size() > 2)) abort();
      if (r.status == DECODE_KEY && IsMouseKey(r.key)) CheckMouse(table, p, r);
      p += r.length;
      n -= r.length;
    }
  }
  return 0;
}
