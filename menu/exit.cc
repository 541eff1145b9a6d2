// Every way out of the menu program.
#include "menu/exit.h"

#include <unistd.h>

#include "console/terminal.h"
#include "names/dos_files.h"

namespace {

// A batch file being written, to delete when the run ends before it is done.
std::string gPendingBatch;

}  // namespace

void SetPendingBatch(const std::string& path) { gPendingBatch = path; }

void EndMenuProgram(int status, bool keepBang) {
  if (!gPendingBatch.empty()) unlink(gPendingBatch.c_str());
  if (!keepBang) DeleteDosFile("MENXXXX.BAT");
  EndProgram(status);
}
