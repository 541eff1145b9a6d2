// The launcher's audit records.
#include "launcher/session_audit.h"

#include <signal.h>
#include <unistd.h>

#include "handoff/exit_status.h"
#include "launcher/launcher.h"
#include "site/audit.h"

namespace {

// Set once by AuditSessionStart, so a launch that stops earlier, at the usage text for instance,
// leaves no end record without a start.
bool gStarted = false;
// Stays -1 until the first run of the menu program has ended.
int gLastMenuStatus = -1;

}  // namespace

void AuditSessionStart(const std::vector<std::string>& menuArgs, const std::string& menuDirectory) {
  gStarted = true;
  std::vector<AuditField> fields = SessionFields(getpid());
  fields.push_back({"script", menuArgs.empty() ? "" : menuArgs[0]});
  fields.push_back({"directory", menuDirectory});
  Audit(AUDIT_INFO, "menu", "session-start", fields);
}

void AuditRunEnded(int menuStatus) { gLastMenuStatus = menuStatus; }

std::string HowSessionEnded(int status, int lastMenuStatus) {
  // RunSession returns 0 both after a "!" batch ran and when the menu program itself exits with 0,
  // so only the last menu status tells the two apart.
  if (status == 0) return lastMenuStatus == EXIT_HANDOFF_BANG ? "final-option" : "exit-password";
  switch (status) {
    case EXIT_IDLE: return "idle-logout";
    case EXIT_HANGUP: return "hangup";
    case EXIT_TERMINATED:
    // EndIfTerminated passes this sum when a SIGTERM came at the menu.
    case 128 + SIGTERM: return "terminated";
    case LAUNCHER_REFUSED: return "refused-file";
    default: return "error";
  }
}

void AuditSessionEnd(int status) {
  if (!gStarted) return;
  std::vector<AuditField> fields = SessionFields(getpid());
  fields.push_back({"how", HowSessionEnded(status, gLastMenuStatus)});
  fields.push_back({"status", std::to_string(status)});
  Audit(status == EXIT_IDLE ? AUDIT_NOTICE : AUDIT_INFO, "menu", "session-end", fields);
}

void AuditRefusedCommand(int argc, char** argv) {
  std::vector<AuditField> fields = SessionFields(getpid());
  std::string command;
  // Starts after the program name and the -c, and puts one blank between words: menu -c ls -l
  // gives "ls -l".
  for (int i = 2; i < argc; i++) command += (i > 2 ? " " : "") + std::string(argv[i]);
  fields.push_back({"command", command});
  Audit(AUDIT_NOTICE, "menu", "command-refused", fields);
}

void AuditRefusedFile(const std::string& why) {
  std::vector<AuditField> fields = SessionFields(getpid());
  // The search from position 0 matches only at the very start; the six characters cut are "menu:
  // ".
  fields.push_back({"reason", why.rfind("menu: ", 0) == 0 ? why.substr(6) : why});
  Audit(AUDIT_NOTICE, "menu", "file-refused", fields);
}
