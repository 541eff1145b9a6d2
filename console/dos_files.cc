// DOS names on POSIX.
#include "console/dos_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/codepage.h"
#include "common/text.h"
#include "console/name_cache.h"

namespace {

// The letter index of "X:" at the start of a name, or -1.
int DriveIndex(const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return -1;
  char letter = static_cast<char>(UpperCaseChar(static_cast<unsigned char>(name[0])));
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A';
}

// A directory path without a trailing "/" (the root stays "/").
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True when dir is path or a directory above it.
bool IsPrefixDirectory(const std::string& dir, const std::string& path) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

// The current directory as the system has it; "" when it is gone.
std::string WorkingDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

// The drive whose directory is the longest prefix of a path, and the length
// of that directory; -1 when none holds it.
int DriveHolding(const DriveMap& map, const std::string& path, size_t* prefixLength) {
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 26; i++) {
    const std::string& dir = map.directory[i];
    if (dir.empty() || !IsPrefixDirectory(dir, path)) continue;
    size_t length = dir == "/" ? 0 : dir.size();
    if (best < 0 || length > bestLength) {
      best = i;
      bestLength = length;
    }
  }
  *prefixLength = bestLength;
  return best;
}

// The drive holding a current directory (as WorkingDirectory gave it) and
// the length of its directory.
int CurrentDriveIndex(const DriveMap& map, const std::string& cwd, size_t* prefixLength) {
  int drive = DriveHolding(map, cwd, prefixLength);
  return drive < 0 ? 2 : drive;  // nothing holds it: call it C:
}


// The names in a directory.
std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// The notes of lookups that found several names competing.
std::vector<std::string> gLookupNotes;

// Finds the entry of a directory for one DOS part: the exact name first,
// then the smallest name equal without regard to case. Where several such
// names compete, only the files of the user, of root and of the
// directory's owner count: in a shared directory another user's case
// variant never takes a file over. Where none or several of them count, a
// note names the rivals and the one taken, if any.
bool FindEntry(const std::string& dir, const std::string& dosPart, std::string* entry) {
  std::string wanted = Cp437ToUtf8(dosPart);
  std::string path = dir == "/" ? "/" + wanted : dir + "/" + wanted;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    *entry = wanted;
    return true;
  }
  // A listing remembered from an earlier lookup answers while the
  // directory stays as it was.
  std::string folded = UpperCase(dosPart);
  if (!FindFoldedEntry(dir, folded, entry)) return false;
  std::vector<std::string> rivals = FoldedEntries(dir, folded);
  if (rivals.size() < 2) return true;
  struct stat home;
  uid_t owner = stat(dir.c_str(), &home) == 0 ? home.st_uid : 0;
  std::string trusted, names;
  int counted = 0;
  for (const std::string& name : rivals) {
    names += (names.empty() ? "" : ", ") + name;
    std::string candidate = dir == "/" ? "/" + name : dir + "/" + name;
    if (lstat(candidate.c_str(), &st) != 0) continue;
    bool counts = st.st_uid == geteuid() || st.st_uid == 0 || st.st_uid == owner;
    counted += counts;
    if (counts && (trusted.empty() || name < trusted)) trusted = name;
  }
  if (counted == 1) {
    *entry = trusted;
    return true;
  }
  std::string note = trusted.empty() ? "several files compete for " + wanted + " and none is yours: " + names
                                      : "several files compete for " + wanted + ": took " + trusted + " of " + names;
  // A lookup repeated (a batch's wait loop) notes it once.
  if (std::find(gLookupNotes.begin(), gLookupNotes.end(), note) == gLookupNotes.end()) gLookupNotes.push_back(note);
  if (trusted.empty()) return false;
  *entry = trusted;
  return true;
}

// Joins a directory and an entry name.
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Splits a name after its drive into parts at "\" and "/".
std::vector<std::string> SplitParts(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// True when a name stands for a normal file: regular and not hidden.
bool IsNormalFile(const std::string& dir, const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  struct stat st;
  return stat(Join(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Matches one part of a name (base or extension) against a pattern part:
// "*" takes the rest, "?" one character or nothing at the end.
bool MatchPart(const std::string& pattern, const std::string& name) {
  size_t i = 0;
  for (size_t p = 0; p < pattern.size(); p++) {
    if (pattern[p] == '*') return true;
    if (pattern[p] == '?') {
      if (i < name.size()) i++;
      continue;
    }
    if (i >= name.size() || pattern[p] != name[i]) return false;
    i++;
  }
  return i == name.size();
}

}  // namespace

DriveMap LoadDriveMap() {
  DriveMap map;
  map.directory[2] = "/";
  const char* value = getenv("QXDRIVES");
  if (!value) return map;
  std::string text = value;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    int drive = DriveIndex(entry);
    if (drive >= 0 && entry.size() > 2 && entry[2] == '/') map.directory[drive] = WithoutSlash(entry.substr(2));
    start = end + 1;
  }
  return map;
}

std::string CurrentDrive() {
  DriveMap map = LoadDriveMap();
  size_t length;
  int drive = CurrentDriveIndex(map, WorkingDirectory(), &length);
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

std::string CurrentDirectory() {
  DriveMap map = LoadDriveMap();
  size_t length;
  std::string cwd = WorkingDirectory();
  CurrentDriveIndex(map, cwd, &length);
  std::string rest = cwd.substr(length);
  std::string dos = "\\";
  for (const std::string& part : SplitParts(rest)) {
    if (dos.size() > 1) dos += '\\';
    dos += FileTextToCp437(part);
  }
  return dos;
}

bool DosFormOfPath(const std::string& path, std::string* dos) {
  DriveMap map = LoadDriveMap();
  size_t bestLength;
  int best = DriveHolding(map, path, &bestLength);
  if (best < 0) return false;
  std::string form = std::string(1, static_cast<char>('A' + best)) + ":";
  for (const std::string& part : SplitParts(path.substr(bestLength))) form += "\\" + FileTextToCp437(part);
  if (form.size() == 2) form += "\\";
  *dos = form;
  return true;
}

bool ResolveDosName(const std::string& name, bool mustExist, std::string* path) {
  DriveMap map = LoadDriveMap();
  size_t prefixLength;
  // The system is asked once: a directory removed meanwhile leaves "", and
  // nothing is relative to it.
  std::string cwd = WorkingDirectory();
  int current = CurrentDriveIndex(map, cwd, &prefixLength);
  int drive = DriveIndex(name);
  std::string rest = drive >= 0 ? name.substr(2) : name;
  if (drive < 0) drive = current;
  if (map.directory[drive].empty()) return false;
  std::string root = map.directory[drive];
  std::vector<std::string> dirs;  // the entries below the drive's root
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!absolute && drive == current) {
    if (cwd.empty()) return false;  // the current directory is gone: nothing is relative to it
    for (const std::string& part : SplitParts(cwd.substr(prefixLength))) dirs.push_back(part);
  }
  std::vector<std::string> parts = SplitParts(rest);
  // A name that stands on the disk as given is found by one look: an exact
  // match wins at every level. "." and ".." go up by the name, not by the
  // disk (where a link may lead elsewhere), so they take the walk below,
  // as does a name of one part, which the walk looks up by one lstat too.
  bool plain = parts.size() > 1;
  for (const std::string& part : parts) plain = plain && part != "." && part != "..";
  if (plain) {
    std::string exact = root;
    for (const std::string& d : dirs) exact = Join(exact, d);
    for (const std::string& part : parts) exact = Join(exact, Cp437ToUtf8(part));
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
      *path = exact;
      return true;
    }
  }
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!dirs.empty()) dirs.pop_back();
      continue;
    }
    std::string dir = root;
    for (const std::string& d : dirs) dir = Join(dir, d);
    std::string entry;
    if (!FindEntry(dir, part, &entry)) {
      if (mustExist || i + 1 < parts.size()) return false;
      entry = Cp437ToUtf8(part);
    }
    dirs.push_back(entry);
  }
  std::string result = root;
  for (const std::string& d : dirs) result = Join(result, d);
  *path = result;
  return true;
}

bool ResolveInDirectory(const std::string& dir, const std::string& dosPart, std::string* path) {
  std::string entry;
  if (!FindEntry(dir, dosPart, &entry)) return false;
  *path = Join(dir, entry);
  return true;
}

bool FileExists(const std::string& name) {
  size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos && DriveIndex(name) >= 0) cut = 1;
  std::string dirName = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty()) return false;
  std::string dir;
  if (!ResolveDosName(dirName.empty() ? "." : dirName, true, &dir)) return false;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (last.find_first_of("*?") == std::string::npos) {
    std::string entry;
    return FindEntry(dir, last, &entry) && IsNormalFile(dir, entry);
  }
  for (const std::string& entry : ListDirectory(dir))
    if (WildcardMatch(last, FileTextToCp437(entry)) && IsNormalFile(dir, entry)) return true;
  return false;
}

void DeleteDosFile(const std::string& name) {
  std::string path;
  if (ResolveDosName(name, true, &path)) unlink(path.c_str());
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  std::string p = UpperCase(pattern);
  std::string n = UpperCase(name);
  size_t pd = p.rfind('.');
  size_t nd = n.rfind('.');
  std::string pBase = pd == std::string::npos ? p : p.substr(0, pd);
  std::string pExt = pd == std::string::npos ? "" : p.substr(pd + 1);
  std::string nBase = nd == std::string::npos ? n : n.substr(0, nd);
  std::string nExt = nd == std::string::npos ? "" : n.substr(nd + 1);
  return MatchPart(pBase, nBase) && MatchPart(pExt, nExt);
}

bool BatchSafePath(const std::string& dosPath) {
  static const std::string kMarks = "\\:._-~#$!@(){}'+";
  for (unsigned char c : dosPath) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              (c >= 128 && c < 255) || kMarks.find(static_cast<char>(c)) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> TakeLookupNotes() {
  std::vector<std::string> notes;
  notes.swap(gLookupNotes);
  return notes;
}
