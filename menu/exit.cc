// Every way out of the menu program.
#include "console/dos_files.h"
#include "console/terminal.h"
#include "menu/exit_status.h"

void EndMenuProgram(int status, bool keepBang) {
  if (!keepBang) DeleteDosFile("MENXXXX.BAT");
  EndProgram(status);
}
