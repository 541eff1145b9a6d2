// Fuzz target: the interpreter's file operations on a small tree that holds
// what another account might leave in a shared directory: a FIFO under a
// file's name, a directory under a batch file's name, a file and a batch in
// a subdirectory. No program starts. A redirection, copy or call on the FIFO
// must never block (the fuzzer's timeout catches a hang), nor may anything
// crash; the tree is made again before every run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "tests/fuzz/fuzz_jail.h"

namespace {

// The tree every run starts from.
void PlantTree() {
  if (mkfifo("pipe.txt", 0666) != 0 || mkfifo("PIPE.BAT", 0666) != 0) abort();
  if (mkdir("sub", 0755) != 0 || mkdir("dir.bat", 0755) != 0) abort();
  std::ofstream("data.txt") << "one\r\ntwo\r\n";
  std::ofstream("sub/inner.bat") << "@echo off\r\necho inner > sub\\out.txt\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterJail();
  PlantTree();
  RunInJail(std::string(reinterpret_cast<const char*>(data), size));
  LeaveJail();
  return 0;
}
