// Fuzz target: ExpandPrompts over command lines, with the answers typed.
// The first line of the input is the command; the rest is typed as keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_typed_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string command = input.substr(0, newline);
  std::string typed = newline == std::string::npos ? "" : input.substr(newline + 1);
  ExpandTyped(command, typed);
  return 0;
}
