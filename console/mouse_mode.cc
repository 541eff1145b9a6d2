// Which terminals report a mouse, and how reports are turned on and off.
#include "console/mouse_mode.h"

#include "console/terminfo.h"

const char kMouseReportsOn[] = "\x1b[?1000h\x1b[?1006h";
const char kMouseReportsOff[] = "\x1b[?1006l\x1b[?1000l";

namespace {

// Types whose descriptions may lack kmous although the terminal reports.
const char* const kXtermFamily[] = {"xterm",   "rxvt",  "screen",  "tmux", "alacritty", "kitty",  "foot",
                                    "wezterm", "gnome", "konsole", "vte",  "putty",     "mintty", "iterm"};

// Types that never get reports turned on.
const char* const kNever[] = {"linux", "vt", "dumb", "cons", "ansi"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool TerminalReportsMouse(const std::string& term) {
  for (const char* prefix : kNever)
    if (StartsWith(term, prefix)) return false;
  if (!TerminfoString("kmous").empty() || !TerminfoString("XM").empty()) return true;
  for (const char* prefix : kXtermFamily)
    if (StartsWith(term, prefix)) return true;
  return false;
}
