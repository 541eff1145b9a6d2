// Whether the terminal's text is UTF-8. The locale decides when it names a
// character set; in the C or POSIX locale (what an SSH session gets when the
// client's locale does not arrive) LC_ALL, LC_CTYPE or LANG naming UTF-8
// decides, else the terminal's answer to a probe.
#pragma once

#include <string>

// True when a locale name or character set names UTF-8 ("UTF-8", "utf8",
// "en_US.UTF-8").
bool NamesUtf8(const char* name);

// True when the first of LC_ALL, LC_CTYPE and LANG that is set names UTF-8.
bool EnvironmentNamesUtf8();

// Where a probe's answer stands: the column of a cursor position report
// ("ESC [ row ; column R") found in bytes, 0 when there is none; bytes
// before and after it are put in *other.
int ReportedColumn(const std::string& bytes, std::string* other);

// What the terminal showed of itself, asked once a session.
struct TerminalAnswers {
  bool utf8;        // text is UTF-8
  bool repeatsAny;  // the repeat sequence repeats any character, not ASCII only
};

// The questions, in one write: where the cursor stands after a two-byte
// UTF-8 character (when askUtf8), and after a non-ASCII character and a
// repeat of it twice (when askRepeat). The line is blanked again.
std::string TerminalQuestions(bool askUtf8, bool askRepeat);

// Reads the answers out of what the terminal sent; false until all have
// come. Bytes that are no answer go to *other.
bool ReadAnswers(const std::string& bytes, bool askUtf8, bool askRepeat, TerminalAnswers* answers, std::string* other);

// Asks and waits up to timeoutMs for every answer; what did not come counts
// as no. Keys typed meanwhile go to *typed. The terminal must be in raw
// mode.
TerminalAnswers AskTerminal(int inFd, int outFd, bool askUtf8, bool askRepeat, int timeoutMs, std::string* typed);

// The answers as the launcher hands them to each run in QXMENU_TERMINAL
// ("utf8=1,repeat=0"), and read back; false when the text is not one.
std::string AnswersText(const TerminalAnswers& answers);
bool ParseAnswersText(const char* text, TerminalAnswers* answers);

// True when UTF-8 needs the terminal's answer: the C or POSIX locale, and
// no UTF-8 named in the environment. Call after setlocale(LC_CTYPE, "").
bool Utf8NeedsAnswer();

// The rule, after setlocale(LC_CTYPE, ""): a UTF-8 locale, else the
// environment naming UTF-8, else the terminal's answer. The answers come
// from QXMENU_TERMINAL when the launcher asked for the session; otherwise
// the terminal is asked here (repeatCapable: terminfo has a repeat sequence
// worth asking about).
TerminalAnswers ChooseTerminal(int inFd, int outFd, bool repeatCapable, std::string* typed);

// The launcher's question at the start of a session, on standard input and
// output when both are the terminal: raw mode for the question, then the
// terminal's modes as they were. Sets QXMENU_TERMINAL for every run, and
// QXMENU_TYPED (the keys typed meanwhile, for the first run to take).
void AskTerminalForSession(bool repeatCapable);

// The keys QXMENU_TYPED holds (typed while the launcher asked), removed from
// the environment; "" for none.
std::string TakeTypedFromLauncher();
