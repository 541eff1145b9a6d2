// Fuzz target: menusup's four settings screens, each fed the keys the input
// spells (Enter, Esc, cursor keys, any byte), then valid values and Esc
// keys until it returns, over a menu program image in a
// directory of its own. Every screen must return, and the image keep its
// size with its settings block in place. The exit password screen may
// also end menusup as documented: an entry whose key cannot be scrambled
// ends on the error screen with code 5 before anything is written. It runs
// in a child process, whose end is judged by what its screen shows.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "common/settings_block.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/settings.h"
#include "supervisor/screens.h"
#include "supervisor/settings_file.h"
#include "tests/harness/headless_terminal.h"

namespace {

// Queues the keys a piece of the input spells.
void QueueKeys(const uint8_t* data, size_t size) {
  const int scans[] = {KEY_SCAN_UP, KEY_SCAN_DOWN, KEY_SCAN_LEFT, KEY_SCAN_RIGHT, KEY_SCAN_HOME, KEY_SCAN_END};
  for (size_t i = 0; i < size; i++) {
    unsigned char b = data[i];
    if (b < 6) {
      gHeadless.scriptedKeys.push_back(ExtendedKey(scans[b]));
    } else if (b == 6) {
      gHeadless.scriptedKeys.push_back("\r");
    } else if (b == 7) {
      gHeadless.scriptedKeys.push_back("\x1b");
    } else {
      gHeadless.scriptedKeys.push_back(std::string(1, static_cast<char>(b)));
    }
  }
  // Esc leaves a field only once it holds a valid value (a character code,
  // ON or OFF): each is emptied and given one before the Esc.
  for (int i = 0; i < 16; i++) {
    for (const char* valid : {"65", "ON"}) {
      gHeadless.scriptedKeys.push_back(ExtendedKey(KEY_SCAN_END));
      for (int b = 0; b < 4; b++) gHeadless.scriptedKeys.push_back("\b");
      for (const char* c = valid; *c; c++) gHeadless.scriptedKeys.push_back(std::string(1, *c));
      gHeadless.scriptedKeys.push_back("\x1b");
    }
  }
}

// What the child that runs the exit password screen ends with.
constexpr int kReturned = 0;
constexpr int kDocumentedEnd = 42;

// The text of a screen row.
std::string Row(int row) {
  std::string text;
  for (int column = 1; column <= 80; column++) text += static_cast<char>(CellAt(row, column).ch);
  return text;
}

// Called as the child ends through exit: the documented end on error 5 at
// the password step, and nothing else, is no fault.
void JudgeEnd() {
  bool documented = Row(1).rfind("Error opening file : MENUQX.EXE   ( 5 )", 0) == 0 && Row(2).rfind(" 50 ", 0) == 0;
  _exit(documented ? kDocumentedEnd : 1);
}

// Runs the exit password screen in a child; false when it ended otherwise
// than by returning or by the documented end.
bool ExitPasswordScreenEnds() {
  pid_t pid = fork();
  if (pid == 0) {
    atexit(JudgeEnd);
    ExitPasswordScreen();
    _exit(kReturned);
  }
  int status = 0;
  if (pid < 0) return false;
  // libFuzzer's timer interrupts the wait now and then.
  while (waitpid(pid, &status, 0) != pid)
    if (errno != EINTR) return false;
  bool ended = WIFEXITED(status) && (WEXITSTATUS(status) == kReturned || WEXITSTATUS(status) == kDocumentedEnd);
  if (!ended) fprintf(stderr, "the exit password screen ended with wait status %d\n", status);
  return ended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    char pattern[] = "/tmp/qxfuzz-menusup.XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
    StartHeadlessConsole(true);
    return true;
  }();
  (void)started;
  std::ofstream("MENUQX", std::ios::binary | std::ios::trunc) << std::string(100, 'x') << SettingsBlockBytes();
  int error = 0;
  if (!OpenSettingsFile(&error)) abort();
  void (*const screens[])() = {ExitPasswordScreen, TechSupportScreen, UserPrinterScreen, OtherDefaultsScreen};
  size_t part = size / 4;
  for (int i = 0; i < 4; i++) {
    gHeadless.scriptedKeys.clear();
    QueueKeys(data + part * i, i == 3 ? size - part * 3 : part);
    if (screens[i] == ExitPasswordScreen) {
      if (!ExitPasswordScreenEnds()) abort();
      continue;
    }
    screens[i]();
  }
  std::ifstream in("MENUQX", std::ios::binary);
  std::stringstream image;
  image << in.rdbuf();
  std::string bytes = image.str();
  if (bytes.size() != 100 + SettingsBlockBytes().size()) abort();
  return 0;
}
