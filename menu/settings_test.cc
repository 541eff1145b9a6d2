/*
 * Checks how a settings block is read, found in a larger file and how its password is stored. The
 * reading tests go through the global gSettings, so each reads a block before it looks at a value.
 * The others work on strings built from the program's own block, which stays unchanged.
 */
#include "menu/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadSettings, ValuesAsBuilt) {
  ReadSettings();
  EXPECT_EQ(gSettings.BULLETIN, 1);
  EXPECT_EQ(gSettings.MENUWRAPOFF, 0);
  EXPECT_EQ(gSettings.MONOON, 0);
  EXPECT_EQ(gSettings.SCREENSAVERON, 1);
  EXPECT_EQ(gSettings.SCREENSAVERDELAY, 300);
  EXPECT_EQ(gSettings.BACKGROUND, 176);
  EXPECT_EQ(gSettings.MOUSEOFF, 0);
  EXPECT_EQ(gSettings.defaultPrinter, "No Printer Connected");
  EXPECT_EQ(gSettings.headerText.size(), 31u);
  EXPECT_EQ(UnscramblePassword(gSettings.exitPassword), "QXEXIT##");
}

// The pointer to member lets one table check different integer settings with the same loop.
struct StoredCase {
  size_t offset;
  const char* value;
  int MenuSettings::*field;
  int expected;
};

TEST(ReadSettings, StoredValues) {
  const StoredCase cases[] = {
      {kBulletinOffset, "2", &MenuSettings::BULLETIN, 2},
      {kMonoOnOffset, "x", &MenuSettings::MONOON, 0},
      {kMenuWrapOffOffset, "2", &MenuSettings::MENUWRAPOFF, 2},
      {kScreenSaverDelayOffset, "0000", &MenuSettings::SCREENSAVERDELAY, 0},
      {kScreenSaverDelayOffset, "0546", &MenuSettings::SCREENSAVERDELAY, 32760},
      {kScreenSaverDelayOffset, "9999", &MenuSettings::SCREENSAVERDELAY, 32767},
      {kScreenSaverDelayOffset, "x005", &MenuSettings::SCREENSAVERDELAY, 0},
      {kBackgroundOffset, "\xdb", &MenuSettings::BACKGROUND, 219},
      {kMouseOffOffset, "1", &MenuSettings::MOUSEOFF, 1},
      {kMouseOffOffset, "1x", &MenuSettings::MOUSEOFF, 0},  // no marker: an older block
  };
  for (const StoredCase& c : cases) {
    // Each case patches a new copy, so an earlier patch cannot affect it. The replacement is as
    // long as what it covers, which keeps all later offsets valid.
    std::string block = SettingsBlockBytes();
    block.replace(c.offset, strlen(c.value), c.value);
    ReadSettingsFrom(block);
    EXPECT_EQ(gSettings.*(c.field), c.expected) << c.value;
  }
}

TEST(SettingsBlock, FoundOnceByItsMarkers) {
  std::string block = SettingsBlockBytes();
  std::string file = std::string(1000, 'x') + block + std::string(500, '\0');
  BlockSearch found = FindSettingsBlock(file);
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.offset, 1000u);
  // A second copy is counted rather than ignored, so a caller can tell an ambiguous file from one
  // with a single block.
  EXPECT_EQ(FindSettingsBlock(file + block).count, 2);
  std::string broken = file;
  // Only the case of one letter changes, so the markers must match exactly.
  broken[1000 + kSwitchRecordOffset + 63] = 'b';  // the BACKGROUND marker
  EXPECT_EQ(FindSettingsBlock(broken).count, 0);
  // The mouse switch after the block is a part of it only with its marker:
  // a build from before the mouse is found all the same.
  EXPECT_EQ(SettingsBlockSizeAt(file, 1000), kMouseBlockSize);
  std::string older = file;
  older[1000 + kMouseOffOffset + 1] = 'x';
  EXPECT_EQ(FindSettingsBlock(older).count, 1);
  EXPECT_EQ(SettingsBlockSizeAt(older, 1000), kSettingsBlockSize);
  // One byte short of the larger size, the mouse marker cannot be complete, so the smaller size is
  // reported.
  EXPECT_EQ(SettingsBlockSizeAt(block.substr(0, kMouseBlockSize - 1), 0), kSettingsBlockSize);
  EXPECT_EQ(FindSettingsBlock(block.substr(0, 100)).count, 0);
}

TEST(Scramble, RoundTripAndOutOfRange) {
  std::string stored;
  ASSERT_TRUE(ScramblePassword("abc#####", &stored));
  EXPECT_NE(stored, "abc#####");
  EXPECT_EQ(UnscramblePassword(stored), "abc#####");
  // The shift goes up in the first position and down in the second, so each extreme code stands
  // where its shift would overflow.
  EXPECT_FALSE(ScramblePassword("\xfe#######", &stored)) << "254 + 3 leaves the byte";
  EXPECT_FALSE(ScramblePassword("#\x01######", &stored)) << "1 - 3 leaves the byte";
}

}  // namespace
