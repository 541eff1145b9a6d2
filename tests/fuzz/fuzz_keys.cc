// Fuzz target: the key decoder over arbitrary terminal input. Every answer
// but "need more bytes" must use at least one byte, so decoding always ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"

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
      p += r.length;
      n -= r.length;
    }
  }
  return 0;
}
