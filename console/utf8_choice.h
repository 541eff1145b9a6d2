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

// Writes a two-byte UTF-8 character at the start of the line, asks where the
// cursor is and waits up to timeoutMs for the answer: true when it moved one
// column, as on a UTF-8 terminal. Keys typed meanwhile go to *typed. The line
// is blanked again. The terminal must be in raw mode.
bool TerminalAnswersUtf8(int inFd, int outFd, int timeoutMs, std::string* typed);

// The rule, after setlocale(LC_CTYPE, ""): true for a UTF-8 locale; in the C
// or POSIX locale, true when the environment names UTF-8 or the terminal
// answers the probe as a UTF-8 terminal; false otherwise.
bool ChooseUtf8(int inFd, int outFd, std::string* typed);
