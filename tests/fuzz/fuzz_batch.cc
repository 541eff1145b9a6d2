// Fuzz target: the command interpreter over a batch file, in the dry-run
// mode that runs no program and touches no file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BatchState state;
  state.dryRun = true;
  state.echoOn = false;
  state.maxSteps = 2000;
  RunBatchText(state, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
