// Fuzz target: the command interpreter over a batch file. No program starts
// (the program hook answers for them), and the files the batch touches are
// in a directory of its own that is drive C:.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_jail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterJail();
  RunInJail(std::string(reinterpret_cast<const char*>(data), size));
  LeaveJail();
  return 0;
}
