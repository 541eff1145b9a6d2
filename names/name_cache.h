// Remembered directory listings for looking up names without regard to
// case. A lookup lists a directory once; the listing stays until the
// directory changes. On local file systems the listing follows inotify's
// events, which name each entry created, removed or moved, and is read
// again only when they cannot tell (events lost, the directory itself
// moved or removed); elsewhere the directory's modification time (with its
// inode) tells of changes, and the directory is read again at each one.
#pragma once

#include <string>
#include <vector>

// Counters for watching the cache at work.
struct NameCacheStats {
  long listings;  // directories read since the program started
  long lookups;   // names looked up in a remembered listing
};

extern NameCacheStats gNameCacheStats;

// Finds the smallest entry of a directory whose name, in code page 437 and
// folded to upper case, equals folded. False when there is none or the
// directory cannot be read.
bool FindFoldedEntry(const std::string& dir, const std::string& folded, std::string* entry);

// Every entry of a directory whose name, folded as above, equals folded.
std::vector<std::string> FoldedEntries(const std::string& dir, const std::string& folded);

// Every entry of a directory for which keep is true, from the remembered
// listing (read again only when the directory changed): a look for a few
// names in a large directory lists it once, not at every look.
std::vector<std::string> EntriesWhere(const std::string& dir, bool (*keep)(const std::string& name));

// Forgets every remembered listing.
void ForgetListings();
