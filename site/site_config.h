// The site's settings for what the settings block inside MENUQX does not
// hold: the text file qxmenu.conf beside the system script, one
// "key = value" a line. The launcher, MENUQX and menusup read it.
#pragma once

#include <string>
#include <vector>

struct SiteConfig {
  bool auditChoices = true;            // audit_choices: a record for every choice
  long idleLogout = 0;                 // idle_logout: seconds without a key at the menu, 0 for never
  bool mouse = true;                   // mouse: mouse reports where the terminal has them
  std::string logSocket = "/dev/log";  // log_socket: where the audit records go
  std::vector<std::string> problems;   // a message for each line that was not taken
};

// The site's directory: under the configured prefix's etc, or, for a copy
// installed under another prefix (cmake --install --prefix), under that
// prefix's etc.
std::string SiteDirectory();

// Reads the settings from a text; path names the file in the messages.
SiteConfig ParseSiteConfig(const std::string& text, const std::string& path);

// The settings of qxmenu.conf in the site's directory, read once per
// process. A missing file gives the defaults; a file that someone other
// than root may change, on any part of its path, is not read (a problem
// says so), since it could turn the audit off.
const SiteConfig& Site();

// True when a path and the directories above it only root may change (a
// sticky directory of root's above lets nobody else rename what is root's).
bool OnlyRootWrites(const std::string& path);

// The idle limit for this session: the smaller of TMOUT (seconds, as bash
// reads it) and the site's idle_logout, leaving out those that are not set;
// 0 for none.
long IdleLimit(const char* tmout, long siteLimit);
