// The menu program's audit records.
#include "menu/audit.h"

#include <unistd.h>

#include "common/codepage.h"
#include "menu/menu_prep.h"
#include "menu/screen/window.h"
#include "script/script.h"
#include "site/audit.h"
#include "site/site_config.h"

void RecordChoice(const std::vector<std::string>& commands, bool final) {
  if (!Site().auditChoices) return;
  // The parent's process id, where the launcher's records pass their own: records of both programs
  // then name the same session when the launcher started this run.
  std::vector<AuditField> fields = SessionFields(getppid());
  fields.push_back({"menu", Cp437ToUtf8(gMenu.title)});
  const MenuOption* option = OptionAt(gMenu.currentMenu, gWindow.selectedOption);
  // With no option under the selection the field is still written, but empty.
  fields.push_back({"option", option ? Cp437ToUtf8(std::string(option->optionText)) : ""});
  std::string lines;
  // Line breaks go only between commands: "cd x" and "dir" become two lines with none at the end.
  for (const std::string& command : commands) lines += (lines.empty() ? "" : "\n") + Cp437ToUtf8(command);
  fields.push_back({"commands", lines});
  if (final) fields.push_back({"final", "yes"});
  Audit(AUDIT_INFO, "MENUQX", "choice", fields);
}

void RecordWrongExitPassword() { Audit(AUDIT_NOTICE, "MENUQX", "exit-password-wrong", SessionFields(getppid())); }
