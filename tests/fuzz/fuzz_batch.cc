// Fuzz target: the command interpreter over a batch file. No program starts
// (the program hook answers for them), and the files the batch touches are
// in a directory of its own that is drive C:.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "tests/fuzz/fuzz_jail.h"

namespace {

// Stands in for every program: runs nothing.
int NoProgram(const std::vector<std::string>&, int, int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterJail();
  BatchState state;
  state.echoOn = false;
  state.onLine = JailLine;
  state.runProgram = NoProgram;
  RunBatchText(state, std::string(reinterpret_cast<const char*>(data), size));
  LeaveJail();
  return 0;
}
