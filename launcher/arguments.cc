// The launcher's command line.
#include <cstdlib>
#include <cstring>

#include "launcher/launcher.h"

namespace {

// UsageText fills this in by find and replace, not as a printf format. Exactly one "%s" has to
// stay in the text: without it the find gives npos and the replace throws std::out_of_range.
const char kUsage[] =
    "Usage: menu [--accessible] SCRIPT [/M] [/W] [/B] [/S:n]\n"
    "       menu --check SCRIPT\n"
    "       menu                (as a login shell: the default script)\n"
    "Shows the menus of SCRIPT (a Novell-style menu script) in this directory,\n"
    "runs the commands of the option chosen, and comes back to the menu.\n"
    "\n"
    "  /M      monochrome colours\n"
    "  /W      the selection does not wrap at the ends of a menu\n"
    "  /B      show BULLETIN.TXT each time the menu comes up, after commands too\n"
    "  /S:n    screen saver on, after n minutes\n"
    "  --accessible  keep the terminal's cursor on the highlighted option\n"
    "  --check       report what in SCRIPT would surprise at run time\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Without SCRIPT the script is $QXMENU_SCRIPT, else\n"
    "%s, else ~/.config/qxmenu/menu.mnu;\n"
    "the menu directory is $QXMENU_DIR, else ~/.qxmenu.\n"
    "\n"
    "Exit status: 0 after the exit password or a \"!\" option; MENUQX's status for\n"
    "its other ends (see MENUQX(1)); 64 usage or a bad script name, 65 MENUQX not\n"
    "found, 66 a hand-off batch file refused, 67 started with -c, 68 no script,\n"
    "69 the menu directory refused. --check: 0 clean, 1 findings, 2 unreadable.\n";

}  // namespace

std::string UsageText() {
  std::string text = kUsage;
  size_t at = text.find("%s");
  return text.replace(at, 2, SystemScript());
}

// Decides from the words and SSH_ORIGINAL_COMMAND alone, and prints and runs nothing. The order of
// the tests matters: -c and --check must be seen before the test that takes a leading "-" for a
// usage error.
LauncherArguments ReadArguments(int argc, char* const* argv) {
  LauncherArguments read;
  if (argc >= 2 && strcmp(argv[1], "-c") == 0) {
    // sshd's "ForceCommand menu" runs "menu -c menu" for every session, the
    // sftp subsystem too: a login when the client asked for no command
    // (sshd then sets no SSH_ORIGINAL_COMMAND); anything else is refused.
    if (argc != 3 || strcmp(argv[2], "menu") != 0 || getenv("SSH_ORIGINAL_COMMAND")) {
      read.action = ACTION_NO_COMMANDS;
      return read;
    }
    // Set by hand, since argv[0] may come without the "-" of a login shell.
    read.loginShell = true;
    read.defaultScript = true;
    return read;
  }
  // "menu --check" with no script falls through to the leading "-" test and ends as ACTION_USAGE.
  if (argc >= 3 && strcmp(argv[1], "--check") == 0) {
    read.action = ACTION_CHECK;
    read.checked = argv[2];
    return read;
  }
  // argv[0] is null when the program is started with an empty argument list.
  read.loginShell = argv[0] && argv[0][0] == '-';
  int first = 1;
  if (argc >= 2 && strcmp(argv[1], "--accessible") == 0) {
    read.accessible = true;
    first = 2;
  }
  if (argc > first && strcmp(argv[first], "--help") == 0) {
    read.action = ACTION_HELP;
  } else if (argc > first && strcmp(argv[first], "--version") == 0) {
    read.action = ACTION_VERSION;
  } else if (argc > first && argv[first][0] == '-') {
    // Only the word at first is judged; a later word with a "-" goes on into words.
    read.action = ACTION_USAGE;
  }
  if (read.action != ACTION_RUN) return read;
  // A login shell, or no script given: the default script; the words
  // after the program's name are then switches.
  read.defaultScript = read.loginShell || argc <= first;
  // For "menu --accessible main /B" first is 2, so words gets "main" and "/B".
  for (int i = first; i < argc; i++) read.words.push_back(argv[i]);
  return read;
}

std::string BadCommandWord(const std::string& word, bool isScript) {
  if (word.empty()) return isScript ? "the script name is empty" : "an empty word cannot go to the menu program";
  for (char c : word) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a UTF-8
    // name would be refused as control characters.
    if (static_cast<unsigned char>(c) > ' ') continue;
    return "\"" + word + "\" holds a blank or a control character; the menu program reads its command line as " +
           "words between blanks" + (isScript ? ", so name the script without one (a link will do)" : "");
  }
  return "";
}
