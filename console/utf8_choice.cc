// Whether the terminal's text is UTF-8.
#include "console/utf8_choice.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/file_io.h"
#include "common/text.h"

namespace {

// How long a terminal may take to answer: a menu program started on its
// own waits a quarter of a second; the launcher, which asks once for the
// whole session, waits for slow links too.
constexpr int kProbeMs = 250;
constexpr int kSessionProbeMs = 1000;

// The non-ASCII character of the repeat question: the background tile.
const char kTile[] = "\xe2\x96\x91";

// Milliseconds of the monotonic clock.
long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

bool NamesUtf8(const char* name) {
  if (name == nullptr) return false;
  std::string upper = UpperCase(name);
  return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

bool EnvironmentNamesUtf8() {
  // The first variable that is not empty decides, even when its answer is no: LC_ALL=C hides a
  // LANG of en_US.UTF-8.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value && *value) return NamesUtf8(value);
  }
  return false;
}

int ReportedColumn(const std::string& bytes, std::string* other) {
  // Each "ESC [" is tried in turn, and one that does not continue as a report is skipped, so an
  // arrow key typed first does no harm. "ab ESC[5;2R c" gives column 2 and leaves "abc" in *other.
  for (size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    size_t i = start + 2;
    size_t rowStart = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') i++;
    if (i == rowStart || i >= bytes.size() || bytes[i] != ';') continue;
    size_t columnStart = ++i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') i++;
    // At most four digits count as a column, which also keeps the number well within what atoi can
    // hold.
    if (i == columnStart || i >= bytes.size() || bytes[i] != 'R' || i - columnStart > 4) continue;
    *other = bytes.substr(0, start) + bytes.substr(i + 1);
    return atoi(bytes.substr(columnStart, i - columnStart).c_str());
  }
  *other = bytes;
  return 0;
}

std::string TerminalQuestions(bool askUtf8, bool askRepeat) {
  std::string out;
  // The carriage return makes the column tell the width: after the two-byte character the cursor
  // stands in column 2 on a UTF-8 terminal, and in column 3 where each byte takes a cell.
  if (askUtf8) out += "\r\xc3\xa9\x1b[6n";
  // One tile and two repeats end in column 4 on a UTF-8 terminal that repeats it. With single
  // bytes, three cells and two repeats fill five, which the six blanks below cover.
  if (askRepeat) out += std::string("\r") + kTile + "\x1b[2b\x1b[6n";
  // The repeat question shows up to five cells on a terminal of single bytes.
  if (!out.empty()) out += "\r      \r";
  return out;
}

bool ReadAnswers(const std::string& bytes, bool askUtf8, bool askRepeat, TerminalAnswers* answers, std::string* other) {
  *answers = TerminalAnswers{};
  std::string rest;
  int first = askUtf8 || askRepeat ? ReportedColumn(bytes, &rest) : 0;
  int second = 0;
  if (askUtf8 && askRepeat && first > 0) {
    // A copy is needed: ReportedColumn writes *other before it reads the column out of its input,
    // so one string must not serve as both.
    std::string after = rest;
    second = ReportedColumn(after, &rest);
  }
  *other = first > 0 ? rest : bytes;
  if (askUtf8) answers->utf8 = first == 2;
  // A UTF-8 terminal that repeats the tile stands after three of them.
  int repeat = askUtf8 ? second : first;
  if (askRepeat) answers->repeatsAny = repeat == 4;
  // With one answer of two this is false, yet utf8 is already set from the first report; a caller
  // that gives up waiting keeps that half.
  if (askUtf8 && askRepeat) return second > 0;
  return first > 0 || (!askUtf8 && !askRepeat);
}

TerminalAnswers AskTerminal(int inFd, int outFd, bool askUtf8, bool askRepeat, int timeoutMs, std::string* typed) {
  TerminalAnswers answers{};
  std::string questions = TerminalQuestions(askUtf8, askRepeat);
  // With nothing to ask, the terminal is neither written to nor read, and *typed stays as it was.
  if (questions.empty()) return answers;
  WriteAll(outFd, questions);
  std::string bytes, other;
  // The deadline is fixed once, so signals and keys arriving meanwhile do not lengthen the wait.
  long end = NowMs() + timeoutMs;
  // Every pass reads all bytes so far from the start, so a report split over two reads is still
  // found. As other is filled anew each time, it is added to *typed after the loop; adding it
  // inside would repeat keys.
  while (!ReadAnswers(bytes, askUtf8, askRepeat, &answers, &other)) {
    long left = end - NowMs();
    if (left <= 0) break;
    struct pollfd p = {inFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t n = read(inFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  *typed += other;
  return answers;
}

std::string AnswersText(const TerminalAnswers& answers) {
  return std::string("utf8=") + (answers.utf8 ? "1" : "0") + ",repeat=" + (answers.repeatsAny ? "1" : "0");
}

bool ParseAnswersText(const char* text, TerminalAnswers* answers) {
  // The text has one fixed layout: "utf8=" at 0, a digit at 5, ",repeat=" at 6 and a digit at 14,
  // 15 characters in all. On false *answers is left unchanged.
  if (text == nullptr || strlen(text) != 15) return false;
  std::string t(text);
  if (t.compare(0, 5, "utf8=") != 0 || t.compare(6, 8, ",repeat=") != 0) return false;
  if ((t[5] != '0' && t[5] != '1') || (t[14] != '0' && t[14] != '1')) return false;
  answers->utf8 = t[5] == '1';
  answers->repeatsAny = t[14] == '1';
  return true;
}

bool Utf8NeedsAnswer() {
  if (NamesUtf8(nl_langinfo(CODESET))) return false;
  const char* locale = setlocale(LC_CTYPE, nullptr);
  bool plain = locale == nullptr || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0;
  return plain && !EnvironmentNamesUtf8();
}

TerminalAnswers ChooseTerminal(int inFd, int outFd, bool repeatCapable, std::string* typed) {
  bool localeUtf8 = NamesUtf8(nl_langinfo(CODESET));
  bool askUtf8 = Utf8NeedsAnswer();
  TerminalAnswers answers{};
  // When the launcher's text parses, no question is sent and *typed is not touched.
  if (!ParseAnswersText(getenv("QXMENU_TERMINAL"), &answers))
    answers = AskTerminal(inFd, outFd, askUtf8, repeatCapable, kProbeMs, typed);
  // An answer to a question that was not put is false, so utf8 has to be filled in here from the
  // locale or the environment.
  if (!askUtf8) {
    // The locale decides: UTF-8 by name, or a single-byte character set.
    const char* locale = setlocale(LC_CTYPE, nullptr);
    bool plain = locale == nullptr || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0;
    answers.utf8 = localeUtf8 || (plain && EnvironmentNamesUtf8());
  }
  // The repeat answer means nothing without UTF-8: a single-byte terminal that ignores the repeat
  // shows the tile's three bytes in three cells and also stops in column 4.
  if (!answers.utf8) answers.repeatsAny = false;
  return answers;
}

void AskTerminalForSession(bool repeatCapable) {
  // Keys left from an earlier question must not reach the next run, so they go before any of the
  // returns below.
  unsetenv("QXMENU_TYPED");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    unsetenv("QXMENU_TERMINAL");
    return;
  }
  bool askUtf8 = Utf8NeedsAnswer();
  struct termios saved, raw;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  raw = saved;
  // The report ends in R, not in a newline, so line editing would hold it back; echo would show it
  // on the screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW leaves keys that are already waiting in the input, where TCSAFLUSH would discard them.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::string typed;
  TerminalAnswers answers = AskTerminal(STDIN_FILENO, STDOUT_FILENO, askUtf8, repeatCapable, kSessionProbeMs, &typed);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  setenv("QXMENU_TERMINAL", AnswersText(answers).c_str(), 1);
  // Keys typed while the question was out are the first run's, as typed.
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // At most 256 bytes are handed on, in hex because an environment value cannot hold a NUL: an ESC
  // becomes "1b". The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127.
  for (unsigned char c : typed.substr(0, 256)) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  if (!hex.empty()) setenv("QXMENU_TYPED", hex.c_str(), 1);
}

std::string TakeTypedFromLauncher() {
  const char* hex = getenv("QXMENU_TYPED");
  std::string typed;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  // Reading stops at the first pair that is not two lower-case hex digits, and a lone last digit
  // is dropped: "1b5b41" gives ESC [ A.
  for (size_t i = 0; hex && hex[i] && hex[i + 1] && digit(hex[i]) >= 0 && digit(hex[i + 1]) >= 0; i += 2)
    typed += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  // Removed after the decoding, since hex points into the environment; a second call then returns
  // "".
  unsetenv("QXMENU_TYPED");
  return typed;
}
