// DOS names on POSIX.
#include "names/dos_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/codepage.h"
#include "common/text.h"
#include "names/name_cache.h"
#include "names/resolve.h"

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

// Joins a directory and an entry name.
std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// The notes of lookups that found several names competing, or a file
// that may not decide.
std::vector<std::string> gLookupNotes;

// The most notes kept until they are taken: a batch that loops over a
// refused name notes it once, and the bottom row shows only the last.
constexpr size_t kMostNotes = 8;

// Notes a lookup's refusal once.
void Note(const std::string& note) {
  if (std::find(gLookupNotes.begin(), gLookupNotes.end(), note) != gLookupNotes.end()) return;
  if (gLookupNotes.size() >= kMostNotes) gLookupNotes.erase(gLookupNotes.begin());
  gLookupNotes.push_back(note);
}

// Finds the entry of a directory for one DOS part. The names that equal it
// without regard to case compete; only those that may decide (names/
// resolve.h) count, and among them the exact name wins, else the smallest.
// A directory part must be a directory (or a link) that decides. For data,
// where none decides, the exact name still answers, and so does a lone case
// variant: opening it judges it (a regular file by the system's
// permissions); several, none deciding, answer nothing.
bool FindEntry(const std::string& dir, const std::string& dosPart, NameUse use, bool lastPart, std::string* entry) {
  std::string wanted = Cp437ToUtf8(dosPart);
  std::string folded = UpperCase(dosPart);
  std::vector<std::string> rivals;
  struct stat st, home;
  bool exact = lstat(Join(dir, wanted).c_str(), &st) == 0;
  if (exact) rivals.push_back(wanted);
  // The exact name wins where it may decide: no listing is needed then.
  if (exact && stat(dir.c_str(), &home) == 0 && MayDecide(st, home, use) &&
      (lastPart || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
    *entry = wanted;
    return true;
  }
  // A listing remembered from an earlier lookup answers while the
  // directory stays as it was.
  std::string first;
  if (FindFoldedEntry(dir, folded, &first)) {
    // A remembered listing may be a moment behind (a network file system):
    // a name gone since answers nothing.
    for (const std::string& name : FoldedEntries(dir, folded))
      if (name != wanted && lstat(Join(dir, name).c_str(), &st) == 0) rivals.push_back(name);
  }
  if (rivals.empty()) return false;
  if (stat(dir.c_str(), &home) != 0) return false;
  std::string deciding, names;
  bool exactDecides = false;
  int decidingCount = 0;
  for (const std::string& name : rivals) {
    names += (names.empty() ? "" : ", ") + name;
    if (lstat(Join(dir, name).c_str(), &st) != 0 || !MayDecide(st, home, use)) continue;
    if (!lastPart && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    decidingCount++;
    if (name == wanted) exactDecides = true;
    if (deciding.empty() || name < deciding) deciding = name;
  }
  if (exactDecides) deciding = wanted;
  // Several that may decide, none of them the exact name: the one taken is
  // said, so that nobody wonders which of the two ran.
  if (decidingCount > 1 && !exactDecides)
    Note("several files compete for " + wanted + ": took " + deciding + " of " + names);
  if (!deciding.empty()) {
    *entry = deciding;
    return true;
  }
  if (use == NAME_DATA && lastPart) {
    // Opened under the rule later: a link or FIFO there is refused then,
    // with a line that says so.
    std::string only = exact ? wanted : rivals.size() == 1 ? rivals[0] : "";
    if (!only.empty()) {
      *entry = only;
      return true;
    }
  }
  if (rivals.size() > 1) {
    Note("several files compete for " + wanted + " and none may decide: " + names);
  } else if (lstat(Join(dir, rivals[0]).c_str(), &st) == 0 &&
             (lastPart || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
    Note("passed over " + Join(dir, rivals[0]) + ": it may not decide (another account's, or writable by others)");
  }
  return false;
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

bool ResolveDosName(const std::string& name, bool mustExist, std::string* path, NameUse use) {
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
    std::string why;
    if (lstat(exact.c_str(), &st) == 0 &&
        PathMayDecide(use == NAME_DATA ? exact.substr(0, exact.rfind('/') + 1) + "." : exact, use, false, &why)) {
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
    if (!FindEntry(dir, part, use, i + 1 == parts.size(), &entry)) {
      if (mustExist || i + 1 < parts.size()) return false;
      entry = Cp437ToUtf8(part);
    }
    dirs.push_back(entry);
  }
  std::string result = root;
  for (const std::string& d : dirs) result = Join(result, d);
  // Every part of the path, the drive's own directory and those above it
  // too, is judged by the rule; for data the last part is judged by what
  // uses it (an open refuses a link or FIFO there with a line that says
  // so; a directory to go into is judged with PathMayDecide).
  std::string why;
  std::string judged = result;
  if (use == NAME_DATA && !parts.empty()) judged = result.substr(0, result.rfind('/') + 1) + ".";
  if (!PathMayDecide(judged, use, !mustExist, &why)) {
    if (!why.empty()) Note("passed over " + why);
    return false;
  }
  *path = result;
  return true;
}

bool ResolveInDirectory(const std::string& dir, const std::string& dosPart, std::string* path, NameUse use) {
  std::string entry;
  if (!FindEntry(dir, dosPart, use, true, &entry)) return false;
  std::string why;
  if (!PathMayDecide(Join(dir, entry), use, false, &why)) {
    if (!why.empty()) Note("passed over " + why);
    return false;
  }
  *path = Join(dir, entry);
  return true;
}

bool FileExists(const std::string& name) {
  size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos && DriveIndex(name) >= 0) cut = 1;
  std::string dirName = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty()) return false;
  std::string dir, why;
  if (!ResolveDosName(dirName.empty() ? "." : dirName, true, &dir) || !PathMayDecide(dir, NAME_DATA, false, &why))
    return false;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (last.find_first_of("*?") == std::string::npos) {
    std::string entry;
    return FindEntry(dir, last, NAME_DATA, true, &entry) && IsNormalFile(dir, entry);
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
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 128 && c < 255) ||
              kMarks.find(static_cast<char>(c)) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> TakeLookupNotes() {
  std::vector<std::string> notes;
  notes.swap(gLookupNotes);
  return notes;
}
