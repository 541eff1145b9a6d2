// The supervisor utility's start, gate and main menu.
#include "supervisor/supervisor.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "supervisor/exit_status.h"
#include "supervisor/screens.h"
#include "supervisor/security.h"
#include "supervisor/settings_commands.h"
#include "supervisor/settings_file.h"
#include "supervisor/ui.h"

namespace {

// The main menu, until 5.
[[noreturn]] void MainMenu() {
  // A break below leaves the switch, not the loop, so a screen that returns leads to a full redraw
  // of the menu. The way out is ClearAndEnd, which does not return; that is what lets this
  // function be [[noreturn]].
  for (;;) {
    DrawFrame();
    DrawTitle(34, " Main Menu ");
    SetColours(11, 0);
    WriteAt(10, 25, "1. Change Menu Exit Password");
    WriteAt(12, 25, "2. Change Tech Support Number");
    WriteAt(14, 25, "3. Change User/Printer Defaults");
    WriteAt(16, 25, "4. Change Other Defaults");
    WriteAt(18, 25, "5. EXIT");
    SetColours(3, 0);
    std::string key;
    // Other keys are dropped without a redraw. An empty key reads as NUL, which is below '1', so
    // it leads to another wait.
    do {
      key = WaitForKey();
    } while (static_cast<unsigned char>(key[0]) < '1' || static_cast<unsigned char>(key[0]) > '5');
    switch (key[0]) {
      case '1': ExitPasswordScreen(); break;
      case '2': TechSupportScreen(); break;
      case '3': UserPrinterScreen(); break;
      case '4': OtherDefaultsScreen(); break;
      // The loop above lets through '1' to '5', so this is choice 5.
      default: ClearAndEnd(3, 0, SUP_DONE);
    }
  }
}

}  // namespace

int SupervisorMain(int argc, char** argv) {
  // A file-size limit makes a write fail with EFBIG, which the error screen
  // reports, instead of ending the utility with a file half written.
  signal(SIGXFSZ, SIG_IGN);
  // The command-line modes are settled before StartTerminal is reached. This one and --version
  // accept extra arguments, while --export and --import need exactly one and otherwise fall
  // through to the usage text.
  if (argc >= 2 && strcmp(argv[1], "--set-password") == 0) return SetSecurityPassword();
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    puts("menusup (QX Menu) 1.0.0");
    return SUP_DONE;
  }
  if (argc == 3 && strcmp(argv[1], "--export") == 0) return ExportSettings(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--import") == 0) return ImportSettings(argv[2]);
  if (argc >= 2) {
    bool help = strcmp(argv[1], "--help") == 0;
    fprintf(help ? stdout : stderr,
            "Usage: menusup                (in the directory of MENUQX)\n"
            "       menusup --set-password\n"
            "       menusup --export FILE  (the site settings as text; - for standard output)\n"
            "       menusup --import FILE  (in the directory of MENUQX; - for standard input)\n"
            "       menusup --version | --help\n");
    return help ? SUP_DONE : SUP_USAGE;
  }
  std::string error;
  // No screen has been set up yet, so this failure goes to stderr rather than to the error screen.
  if (!StartTerminal(&error)) {
    fprintf(stderr, "menusup: %s\n", error.c_str());
    return SUP_NO_TERMINAL;
  }
  ResetScreen();
  InitVideo();
  InitKeyCodes();
  DrawFrame();
  DrawNotice(" As supervisor, you may change settings to the main ",
             " menu system. To do this, enter the menu security   ",
             " password below.                                    ");
  int code;
  // ShowErrorScreen does not return, so the password check and the menu below run only with the
  // settings file open.
  if (!OpenSettingsFile(&code)) ShowErrorScreen(code, code == ERR_BAD_FILE ? AT_FIND_BLOCK : AT_OPEN);
  SetColours(11, 0);
  DrawBox(18, 25, 30, {" Security Password : ________ "}, 1);
  if (PublishedPasswordInForce()) {
    SetColours(14, 0);
    WriteAt(22, 8, "The security password is still the published one (see menusup(8)).");
    WriteAt(23, 21, "Change it with:  menusup --set-password");
  }
  SetColours(3, 0);
  // Row 19 and column 47 are the first underscore in the box: the border is at column 25, the text
  // starts at 26, and 21 characters come before the underscores. The counts give 2500 * 0.0002 =
  // 0.5 s of underscore and 0.3 s of blank.
  MaskedEntry entry = ReadMaskedEntry(19, 47, 2500, 1500);
  // Escape is tested first because an escaped entry may still carry the characters typed before
  // it, and it has its own exit status.
  if (entry.escaped) ClearAndEnd(3, 0, SUP_GATE_ESC);
  if (!CheckSecurityPassword(entry.text)) ClearAndEnd(7, 0, SUP_WRONG_PASSWORD);
  // MainMenu does not return, so no return statement is needed after it.
  MainMenu();
}
