// menu, the launcher.
#include "common/spawn.h"
#include "launcher/launcher.h"
#include "launcher/session_audit.h"

int main(int argc, char** argv) {
  // Started as the starter of a batch's program: it becomes the program.
  RunAsProgramStarter(argc, argv);
  int status = LauncherMain(argc, argv);
  AuditSessionEnd(status);
  return status;
}
