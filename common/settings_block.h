// The settings block that the menu program carries in its executable and
// the supervisor rewrites in place: its layout, the search that finds it in
// a file, and the exit password's scramble. Both programs use this file.
#pragma once

#include <cstddef>
#include <string>

// Offsets inside the block. The block is one run of bytes: the header text
// (the support line with the tech-support number at its end), the default
// printer and user/company names, then the 81-byte switch record. Builds
// since the mouse have the mouse switch and its marker after the block.
constexpr size_t kHeaderTextOffset = 0;
constexpr size_t kHeaderTextWidth = 31;
constexpr size_t kTechSupportOffset = 17;  // the last 14 bytes of the header text
constexpr size_t kTechSupportWidth = 14;
constexpr size_t kPrinterOffset = 31;
constexpr size_t kPrinterWidth = 20;
constexpr size_t kUserOffset = 51;
constexpr size_t kUserWidth = 31;
constexpr size_t kSwitchRecordOffset = 82;
constexpr size_t kSwitchRecordWidth = 81;
constexpr size_t kSettingsBlockSize = kSwitchRecordOffset + kSwitchRecordWidth;

// The MOUSEOFF switch ("1": no mouse), followed by its marker "MOUSEOFF",
// and the size of a block that has them.
constexpr size_t kMouseOffOffset = kSettingsBlockSize;
constexpr size_t kMouseBlockSize = kMouseOffOffset + 1 + 8;

// Offsets of the values inside the block (switch record offset + record offset).
constexpr size_t kBulletinOffset = kSwitchRecordOffset + 0;
constexpr size_t kMenuWrapOffOffset = kSwitchRecordOffset + 9;
constexpr size_t kMonoOnOffset = kSwitchRecordOffset + 21;
constexpr size_t kScreenSaverDelayOffset = kSwitchRecordOffset + 28;
constexpr size_t kScreenSaverDelayWidth = 4;
constexpr size_t kScreenSaverOnOffset = kSwitchRecordOffset + 48;
constexpr size_t kBackgroundOffset = kSwitchRecordOffset + 62;
constexpr size_t kExitPasswordOffset = kSwitchRecordOffset + 73;
constexpr size_t kExitPasswordWidth = 8;

// The shifts of the exit password scramble: odd positions, even positions.
constexpr int kOddShift = 3;
constexpr int kEvenShift = -3;

// The text the header text begins with: character 179 and " Tech Support : ".
extern const char kSupportLinePrefix[];

// Where a file holds the block: the number of places, and the offset of the
// block's first byte in the file when there is exactly one.
struct BlockSearch {
  int count;
  size_t offset;
};

// Looks for the block (switch record markers at their places and the header
// text before them) in the bytes of a file.
BlockSearch FindSettingsBlock(const std::string& bytes);

// The size of the block found at offset: kMouseBlockSize when the mouse
// switch's marker follows it, else kSettingsBlockSize (an older build).
size_t SettingsBlockSizeAt(const std::string& bytes, size_t offset);

// Shifts each character of an 8-character text by the scramble amounts; false
// when a shifted code would leave 0 to 255.
bool ScramblePassword(const std::string& plain, std::string* stored);

// Reverses the scramble of a stored password.
std::string UnscramblePassword(const std::string& stored);
