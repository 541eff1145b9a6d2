// Every way out of the menu program.
#include "names/dos_files.h"
#include "console/terminal.h"
#include "handoff/start_gate.h"
#include "menu/exit.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A batch file being written, to delete when the run ends before it is done.
std::string gPendingBatch;

}  // namespace

void SetPendingBatch(const std::string& path) { gPendingBatch = path; }

void EndMenuProgram(int status, bool keepBang) {
  if (!gPendingBatch.empty()) unlink(gPendingBatch.c_str());
  if (!keepBang) DeleteDosFile("MENXXXX.BAT");
  // The launcher hears that the run is over once the terminal is back, and
  // goes on with the batch while this process still ends.
  FlushScreen();
  RestoreTerminal();
  // What is left of the process (closing its files, freeing its memory)
  // takes a while: the batch that now runs comes first.
  if (SayRunEnded(status)) setpriority(PRIO_PROCESS, 0, 19);
  EndProgram(status);
}
