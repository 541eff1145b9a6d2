// DOS names on POSIX: the drive map, case-insensitive names, hidden files,
// wildcards, and the current drive and directory in DOS form.
#pragma once

#include <string>
#include <vector>

#include "names/resolve.h"

// Drive letters and their directories, from QXDRIVES (C: is "/" by default).
struct DriveMap {
  std::string directory[26];  // "" when the letter is not mapped
};

// Reads the drive map from QXDRIVES, for example "F:/srv/menus;H:/home/ann".
DriveMap LoadDriveMap();

// The drive (for example "F:") whose directory is the longest prefix of the
// current directory.
std::string CurrentDrive();

// The current directory below that drive in DOS form ("\" for its root).
std::string CurrentDirectory();

// The DOS form ("X:\PATH") of an absolute system path, through the drive
// whose directory is its longest prefix; false when no drive holds it.
bool DosFormOfPath(const std::string& path, std::string* dos);

// Finds the file or directory a DOS name stands for, for a use. Every part
// is matched without regard to case, among the entries that may decide
// (names/resolve.h; the exact name wins among them), and every part of the
// path found is judged by the rule. With mustExist false the last part may
// be new and keeps the case it was given. False when a directory on the way
// is missing or a part may not decide (a lookup note then says which).
bool ResolveDosName(const std::string& name, bool mustExist, std::string* path, NameUse use = NAME_DATA);

// Finds an entry of a system directory for a DOS name part, in the same way.
bool ResolveInDirectory(const std::string& dir, const std::string& dosPart, std::string* path, NameUse use = NAME_DATA);

// True when a normal file (regular, not hidden) of that name exists; "*" and
// "?" in the last part match as DOS wildcards.
bool FileExists(const std::string& name);

// Deletes the file a DOS name stands for, if it exists.
void DeleteDosFile(const std::string& name);

// True when a DOS-style name matches a pattern with "*" and "?", ignoring case.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The one-line notes of lookups since the last call that found several
// names competing, none of which may decide, or a file or directory passed
// over by the rule.
std::vector<std::string> TakeLookupNotes();

// True when every character of a DOS path can stand in a batch line.
bool BatchSafePath(const std::string& dosPath);
