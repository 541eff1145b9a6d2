// Remembered directory listings.
#include "names/name_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/codepage.h"
#include "common/text.h"

NameCacheStats gNameCacheStats;

namespace {

// How long a directory must have stood still before its modification time
// alone vouches for a listing: coarse file system clocks (two seconds on
// FAT, the server's clock on network file systems) may stamp a later change
// with the same time.
constexpr long kSettledNanoseconds = 2000000000L;

// Directories remembered at once; the one used longest ago goes first.
constexpr size_t kDirectories = 64;

// How long a listing of a directory without inotify (a network file
// system, whose other hosts' changes no event tells) answers before its
// modification time is looked at again: its changes come with every other
// host's hand-off, and reading a large directory at every key costs more
// than the file system's own caches are behind by (seconds, on NFS).
constexpr long kUnwatchedNanoseconds = 1000000000L;

// Answers kept per directory; further ones replace the oldest.
constexpr size_t kAnswers = 32;

// Entry events followed one by one between two lookups; beyond them the
// directory is read again once, which costs less than following each in a
// large listing (every event searches the entries).
constexpr int kFollowedEvents = 64;

// One remembered answer: a folded name and the entry found for it.
struct Answer {
  std::string folded;
  bool found;
  std::string entry;
};

// One remembered directory.
struct Listing {
  std::string dir;
  dev_t device;
  ino_t inode;
  struct timespec modified;
  bool settled;   // the listing was read after the directory stood still
  bool watched;   // inotify reports every change of it
  int watch;      // the inotify watch, -1 without
  bool changed;   // the listing no longer stands: read it again
  bool followed;  // inotify's events changed the entries since the
                  // modification time was taken
  long lastUse;
  struct timespec readAt;  // when it was read, on the monotonic clock
  int events;              // entry events since the last lookup
  std::string names;       // the entries, each ended by a NUL
  std::vector<Answer> answers;
  size_t nextAnswer;
};

// The cache of one program run.
struct NameCache {
  std::vector<Listing> listings;
  int inotifyFd = -2;  // -2 before the first try, -1 when inotify is missing
  long clock = 0;
};

NameCache gCache;

// True for file systems on which inotify sees every change: local ones.
bool LocalFileSystem(const std::string& dir) {
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x01021994UL:  // tmpfs
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x794C7630UL:  // overlayfs
    case 0x2FC12FC1UL:  // zfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default: return false;
  }
}

// The offset of an entry in a listing's names; npos when it is not there.
size_t EntryAt(const Listing& listing, const std::string& name) {
  const std::string& names = listing.names;
  std::string ended = name + '\0';
  for (size_t at = names.find(ended); at != std::string::npos; at = names.find(ended, at + 1))
    if (at == 0 || names[at - 1] == '\0') return at;
  return std::string::npos;
}

// Makes a listing follow one entry created or removed (moves in and out
// included), as inotify told of it: the answers for its name are
// forgotten, the others stand.
void FollowEntry(Listing& listing, const std::string& name, bool present) {
  size_t at = EntryAt(listing, name);
  if (present && at == std::string::npos) listing.names.append(name).push_back('\0');
  if (!present && at != std::string::npos) listing.names.erase(at, name.size() + 1);
  std::string folded = UpperCase(FileTextToCp437(name));
  std::vector<Answer>& answers = listing.answers;
  for (size_t i = 0; i < answers.size();) {
    if (answers[i].folded == folded) {
      answers.erase(answers.begin() + static_cast<long>(i));
    } else {
      i++;
    }
  }
  listing.nextAnswer = 0;
  listing.followed = true;
}

// Applies one inotify event to the listing it is for: an entry created or
// removed follows in the remembered entries; anything else (the directory
// itself moved or removed, its watch gone, lost events, more entry events
// than are worth following) has it read again.
void ApplyEvent(const struct inotify_event& event) {
  const uint32_t kEntry = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
  for (Listing& listing : gCache.listings) {
    if (event.mask & IN_Q_OVERFLOW) {
      listing.changed = true;
      continue;
    }
    if (listing.watch < 0 || listing.watch != event.wd || listing.changed) continue;
    if ((event.mask & kEntry) && event.len > 0 && ++listing.events > kFollowedEvents) {
      listing.changed = true;
    } else if ((event.mask & kEntry) && event.len > 0) {
      FollowEntry(listing, std::string(event.name, strnlen(event.name, event.len)),
                  (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0);
    } else {
      listing.changed = true;
    }
    if (event.mask & IN_IGNORED) {
      listing.watch = -1;
      listing.watched = false;
    }
  }
}

// Reads what inotify has to tell and applies it to the listings it names.
void DrainEvents() {
  if (gCache.inotifyFd < 0) return;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t got = read(gCache.inotifyFd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      ApplyEvent(*event);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

// True when a modification time lies far enough before a moment.
bool SettledBefore(const struct timespec& modified, const struct timespec& moment) {
  long long gap =
      (static_cast<long long>(moment.tv_sec) - modified.tv_sec) * 1000000000LL + (moment.tv_nsec - modified.tv_nsec);
  return gap > kSettledNanoseconds;
}

// Stops watching a listing.
void Unwatch(Listing& listing) {
  if (listing.watch >= 0 && gCache.inotifyFd >= 0) inotify_rm_watch(gCache.inotifyFd, listing.watch);
  listing.watch = -1;
  listing.watched = false;
}

// Reads a directory into a listing; false when it cannot be read.
bool ReadListing(const std::string& dir, const struct stat& st, Listing& listing) {
  if (gCache.inotifyFd == -2) gCache.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  Unwatch(listing);
  listing.dir = dir;
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
  listing.changed = false;
  listing.followed = false;
  listing.answers.clear();
  listing.nextAnswer = 0;
  listing.names.clear();
  // The watch comes first: a change while the directory is read then shows.
  if (gCache.inotifyFd >= 0 && LocalFileSystem(dir)) {
    listing.watch = inotify_add_watch(
        gCache.inotifyFd, dir.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    listing.watched = listing.watch >= 0;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  listing.settled = SettledBefore(st.st_mtim, now);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    Unwatch(listing);
    return false;
  }
  gNameCacheStats.listings++;
  clock_gettime(CLOCK_MONOTONIC, &listing.readAt);
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    listing.names += name;
    listing.names += '\0';
  }
  closedir(d);
  listing.names.shrink_to_fit();
  return true;
}

// True when a listing still stands for the directory as it is now (st was
// taken before the last events were applied). A watched listing that
// followed inotify's events takes the new modification time: every
// change of an entry that has ended is among the events applied, and one
// still under way shows at the next lookup.
bool StillCurrent(Listing& listing, const struct stat& st) {
  if (listing.changed || listing.device != st.st_dev || listing.inode != st.st_ino) return false;
  if (!listing.watched) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long age = (static_cast<long long>(now.tv_sec) - listing.readAt.tv_sec) * 1000000000LL +
                    (now.tv_nsec - listing.readAt.tv_nsec);
    if (age < kUnwatchedNanoseconds) return true;
  }
  bool sameTime = listing.modified.tv_sec == st.st_mtim.tv_sec && listing.modified.tv_nsec == st.st_mtim.tv_nsec;
  if (listing.watched && listing.followed) {
    listing.modified = st.st_mtim;
    listing.followed = false;
    return true;
  }
  if (!sameTime) return false;
  return listing.watched || listing.settled;
}

// True when a disk name folds to the wanted name.
bool FoldsTo(const char* name, size_t length, const std::string& folded) {
  bool ascii = true;
  for (size_t i = 0; i < length; i++)
    if (static_cast<unsigned char>(name[i]) >= 128) ascii = false;
  if (!ascii) return UpperCase(FileTextToCp437(std::string(name, length))) == folded;
  if (length != folded.size()) return false;
  for (size_t i = 0; i < length; i++)
    if (UpperCaseChar(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(folded[i])) return false;
  return true;
}

// Every entry of a listing whose name folds to the wanted name.
std::vector<std::string> AllMatches(const Listing& listing, const std::string& folded) {
  std::vector<std::string> names;
  const char* at = listing.names.data();
  const char* end = at + listing.names.size();
  while (at < end) {
    size_t length = std::char_traits<char>::length(at);
    if (FoldsTo(at, length, folded)) names.emplace_back(at, length);
    at += length + 1;
  }
  return names;
}

// Looks a folded name up in a listing's entries: the smallest that matches.
Answer Search(const Listing& listing, const std::string& folded) {
  Answer answer{folded, false, ""};
  const char* names = listing.names.data();
  size_t size = listing.names.size();
  for (size_t at = 0; at < size;) {
    size_t length = std::char_traits<char>::length(names + at);
    if (FoldsTo(names + at, length, folded)) {
      std::string name(names + at, length);
      if (!answer.found || name < answer.entry) answer.entry = name;
      answer.found = true;
    }
    at += length + 1;
  }
  return answer;
}

// The listing for a directory, read again when it changed; nullptr when the
// directory cannot be read.
Listing* ListingFor(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  DrainEvents();
  for (Listing& listing : gCache.listings) listing.events = 0;
  gCache.clock++;
  Listing* slot = nullptr;
  for (Listing& listing : gCache.listings)
    if (listing.dir == dir) slot = &listing;
  if (slot && StillCurrent(*slot, st)) {
    slot->lastUse = gCache.clock;
    return slot;
  }
  if (!slot && gCache.listings.size() < kDirectories) {
    gCache.listings.push_back(Listing{});
    slot = &gCache.listings.back();
    slot->watch = -1;
  } else if (!slot) {
    slot = &gCache.listings[0];
    for (Listing& listing : gCache.listings)
      if (listing.lastUse < slot->lastUse) slot = &listing;
  }
  slot->lastUse = gCache.clock;
  if (!ReadListing(dir, st, *slot)) {
    slot->dir.clear();
    return nullptr;
  }
  return slot;
}

}  // namespace

bool FindFoldedEntry(const std::string& dir, const std::string& folded, std::string* entry) {
  Listing* listing = ListingFor(dir);
  if (!listing) return false;
  gNameCacheStats.lookups++;
  for (const Answer& answer : listing->answers) {
    if (answer.folded != folded) continue;
    if (answer.found) *entry = answer.entry;
    return answer.found;
  }
  Answer answer = Search(*listing, folded);
  if (listing->answers.size() < kAnswers) {
    listing->answers.push_back(answer);
  } else {
    listing->answers[listing->nextAnswer] = answer;
    listing->nextAnswer = (listing->nextAnswer + 1) % kAnswers;
  }
  if (answer.found) *entry = answer.entry;
  return answer.found;
}

void ForgetListings() {
  for (Listing& listing : gCache.listings) Unwatch(listing);
  gCache.listings.clear();
}

std::vector<std::string> FoldedEntries(const std::string& dir, const std::string& folded) {
  Listing* listing = ListingFor(dir);
  return listing ? AllMatches(*listing, folded) : std::vector<std::string>{};
}

std::vector<std::string> EntriesWhere(const std::string& dir, bool (*keep)(const std::string& name)) {
  std::vector<std::string> kept;
  Listing* listing = ListingFor(dir);
  if (!listing) return kept;
  const char* at = listing->names.data();
  const char* end = at + listing->names.size();
  while (at < end) {
    std::string name(at);
    if (keep(name)) kept.push_back(name);
    at += name.size() + 1;
  }
  return kept;
}
