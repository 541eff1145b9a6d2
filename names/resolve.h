// Which file may answer a name: the one rule that every name the programs
// open, run, write or delete passes through (docs/security.md).
//
// An entry of a directory decides (answers a name, or is walked through on
// the way to one) only when
//   - it is root's or the directory owner's, or the user's own and the
//     lookup is not for a source in a confined session; and
//   - no other account may write it: group or others may write it only when
//     it is root's or the directory owner's.
// A symbolic link decides by its owner alone; where it decides, the walk
// goes on along its target, part by part, under the same rule. FIFOs,
// sockets and devices never decide.
//
// A source is what supplies commands or menus: a menu script, a batch file,
// a program. For data (redirections, copy, del, the bulletin) the last part
// is the file read or written: a regular file there is judged by the
// system's permissions alone, a link or anything else by the rule.
#pragma once

#include <sys/stat.h>

#include <string>

enum NameUse {
  NAME_DATA,    // read or written as data
  NAME_SOURCE,  // supplies commands or a menu
};

// Where the menu confines the account (a login shell, or a system script in
// use), the user's own files and directories never supply a source. The
// launcher sets it and passes it on in QXMENU_CONFINED to the programs it
// starts; that variable can only make a session stricter.
void SetConfined(bool confined);
bool Confined();

// The rule for one entry (as lstat gives it) of a directory (as stat gives
// it). The effective user is the one asking.
bool MayDecide(const struct stat& entry, const struct stat& directory, NameUse use);

// Walks an absolute path part by part from "/" with O_NOFOLLOW, each part
// judged by the rule, links that decide followed. Returns a descriptor of
// the directory that holds the last part, with *last its name there (a link
// there that decides is followed when followLast is set). -1 when a part
// may not decide (*why says which) or a directory on the way is missing.
int OpenParentOf(const std::string& path, NameUse use, bool followLast, std::string* last, std::string* why);

// True when every part of an absolute path may decide for that use (the
// last part included; for data only a link or non-regular file there is
// judged). A missing last part passes when missingOk.
bool PathMayDecide(const std::string& path, NameUse use, bool missingOk, std::string* why);

// Opens a file by its system path under the rule, never blocking on a FIFO
// or device, only a regular file: -1 when refused (*why says why) or failed
// (errno; *why empty). flags as for open(2); O_CREAT makes mode 0666.
int OpenUnderRule(const std::string& path, NameUse use, int flags, std::string* why);
