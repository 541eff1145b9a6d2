// Finding and reading the menu script file.
#include "script/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/file_io.h"
#include "names/dos_files.h"

namespace {

// Splits a text at a separator.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    // The piece after the last separator is added before the loop ends, so "a;;b" gives "a", ""
    // and "b", and an empty text gives one empty part.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string ScriptNameFromWord(const std::string& word) {
  return word.find('.') == std::string::npos ? word + ".mnu" : word;
}

bool ReadDosFile(const std::string& name, std::string* bytes, size_t limit) {
  std::string path;
  return ResolveDosName(name, true, &path, NAME_SOURCE) && ReadUnderRule(path, bytes, limit);
}

bool ReadUnderRule(const std::string& path, std::string* bytes, size_t limit) {
  std::string why;
  int fd = OpenUnderRule(path, NAME_SOURCE, O_RDONLY, &why);
  if (fd < 0) return false;
  std::string data;
  bool ok = ReadAll(fd, &data, limit);
  close(fd);
  // The bytes are handed over only after a complete read; on failure the caller's string keeps
  // what it held.
  if (ok) bytes->swap(data);
  return ok;
}

std::vector<std::string> PathCandidates(const std::string& path, const std::string& name) {
  // A DOS PATH separates directories with ";" and names them in DOS
  // form; a POSIX PATH separates them with ":" and names them from "/".
  std::vector<std::string> candidates;
  if (path.empty()) return candidates;
  for (const std::string& element : Split(path, ';')) {
    // A colon in second place is taken for a drive letter: "C:\DOS" stays whole, while
    // "/usr/bin:/bin" is split again into two directories.
    bool posixList = element.find(':') != std::string::npos && !(element.size() >= 2 && element[1] == ':');
    std::vector<std::string> dirs = posixList ? Split(element, ':') : std::vector<std::string>{element};
    for (std::string dir : dirs) {
      // "C:\" becomes "C:", so that the backslash added below is not doubled.
      if (!dir.empty() && dir.back() == '\\') dir.pop_back();
      if (!dir.empty() && dir[0] == '/') {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // The loop above leaves "/" itself standing; adding another slash to it would give
        // "//name".
        candidates.push_back(dir == "/" ? "/" + name : dir + "/" + name);
      } else {
        candidates.push_back(dir + "\\" + name);
      }
    }
  }
  return candidates;
}

bool ReadScriptFile(std::string* name, std::string* bytes) {
  if (ReadDosFile(*name, bytes)) return true;
  const char* path = getenv("PATH");
  for (const std::string& candidate : PathCandidates(path ? path : "", *name)) {
    bool read;
    // A candidate has at least its separator in it, so the first character exists.
    if (candidate[0] == '/') {
      // A POSIX directory: the directory as it stands, the name without regard to case.
      size_t cut = candidate.rfind('/');
      // For "/usr/bin/main.mnu" the cut is at 8, which gives "/usr/bin" and "main.mnu". For
      // "/main.mnu" it is at 0, and one character is kept so that the directory is "/" and not
      // empty.
      std::string dir = candidate.substr(0, cut == 0 ? 1 : cut);
      std::string resolved;
      read =
          ResolveInDirectory(dir, candidate.substr(cut + 1), &resolved, NAME_SOURCE) && ReadUnderRule(resolved, bytes);
    } else {
      read = ReadDosFile(candidate, bytes);
    }
    if (read) {
      *name = candidate;
      return true;
    }
  }
  return false;
}
