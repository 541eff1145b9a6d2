// What the launcher knows of the hand-off files: which names belong to the
// protocol, the check before one is run, and the clean-up after a batch.
#pragma once

#include <string>

// The age after which a delbat.bat or RUNMEN.BAT is taken as left behind by
// a run that died: both normally live for milliseconds.
constexpr int kStaleSeconds = 5;

// True when a file name (without directory) is one of the hand-off's batch
// files: RUNMEN.BAT, MENXXXX.BAT, delbat.bat or a temporary MEN batch.
bool IsHandOffName(const std::string& name);

// The check before a hand-off batch runs: a regular file owned by this user
// and not writable by group or others. Other batch files pass.
bool HandOffBatchAllowed(const std::string& path, std::string* why);

// Removes a file when it is older than kStaleSeconds; true when removed.
bool RemoveIfStale(const std::string& path);

// Holds a temporary batch while its launcher runs it: a batch that nobody
// holds and that is older than kStaleSeconds was left by a run that died.
// Returns the descriptor to close when the batch is done (-1 on failure).
int HoldBatch(const std::string& path);

// Removes what dead runs left in a menu directory: temporary batches nobody
// holds, and a RUNMEN.BAT or delbat.bat older than kStaleSeconds.
void SweepLeftovers(const std::string& directory);
