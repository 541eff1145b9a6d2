// Fuzz target: the search for the settings block in arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/settings_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BlockSearch found = FindSettingsBlock(std::string(reinterpret_cast<const char*>(data), size));
  // A block that is found must lie whole inside the input: its end may equal size but not pass it.
  if (found.count > 0 && found.offset + kSettingsBlockSize > size) abort();
  std::string stored;
  // Inputs under 8 bytes, and passwords that ScramblePassword refuses, skip the round trip.
  if (size >= 8 && ScramblePassword(std::string(reinterpret_cast<const char*>(data), 8), &stored) &&
      UnscramblePassword(stored) != std::string(reinterpret_cast<const char*>(data), 8))
    abort();
  return 0;
}
