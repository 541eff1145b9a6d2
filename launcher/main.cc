// menu, the launcher.
#include "launcher/launcher.h"

#include "launcher/session_audit.h"

int main(int argc, char** argv) {
  int status = LauncherMain(argc, argv);
  AuditSessionEnd(status);
  return status;
}
