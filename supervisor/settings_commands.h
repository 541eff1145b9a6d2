// The site settings on the command line: menusup --export and --import, on
// the MENUQX of the current directory, without the screens.
#pragma once

#include <string>

// menusup --export FILE: the settings block as text, into FILE ("-" for the
// standard output), readable by its owner only: it holds the exit password.
// The exit status.
int ExportSettings(const std::string& file);

// menusup --import FILE: checks every line of FILE ("-" for the standard
// input) first, then saves all its settings at once, or nothing. The exit
// status.
int ImportSettings(const std::string& file);
