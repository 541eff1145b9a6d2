/*
 * Checks that a settings block survives being written out as text and parsed back, and that faulty
 * text is refused with the line it stands on. The parser hands back offset-and-bytes changes
 * rather than a finished block, so Applied turns such a list into a block that can be compared
 * byte for byte. Block uses the same path to build inputs from the built-in settings. Other
 * supplies a base that differs from those, which makes a setting missing from the text show up as
 * a difference.
 */
#include "supervisor/settings_text.h"

#include <gtest/gtest.h>

#include "common/settings_block.h"
#include "menu/settings.h"

namespace {

// A block with the changes applied.
std::string Applied(std::string block, const std::vector<FieldChange>& changes) {
  // The size of the new bytes is also the length cut out, so fields are overwritten in place and
  // later offsets stay valid. Where two changes overlap, the later one wins. An offset beyond the
  // end throws std::out_of_range.
  for (const FieldChange& c : changes) block.replace(c.offset, c.bytes.size(), c.bytes);
  return block;
}

// The built block with fields replaced.
std::string Block(const std::vector<FieldChange>& fields) { return Applied(SettingsBlockBytes(), fields); }

// A block far from the one exported: every field changed.
std::string Other() {
  std::string stored;
  // The block holds the exit password in scrambled form, so a plain password has to pass through
  // here before it can be put at kExitPasswordOffset.
  ScramblePassword("zzzzzzzz", &stored);
  return Block({{kTechSupportOffset, std::string(14, 'Z')},
                {kUserOffset, std::string(31, 'Z')},
                {kPrinterOffset, std::string(20, 'Z')},
                {kBackgroundOffset, "Z"},
                {kScreenSaverOnOffset, "0"},
                {kScreenSaverDelayOffset, "9999"},
                {kMenuWrapOffOffset, "1"},
                {kBulletinOffset, "0"},
                {kMonoOnOffset, "1"},
                {kExitPasswordOffset, stored}});
}

TEST(SettingsText, RoundTripIsByteExactOnTheBlock) {
  std::string withKey;
  // The explicit length of 8 is needed because of the NUL after "ab". Built from the bare literal,
  // the string would stop at two characters.
  ScramblePassword(std::string("ab\0;####", 8), &withKey);
  // The fields take awkward but legal values. The background bytes \xfe and blank are 254 and 32,
  // the two ends of the accepted range. The user text is 22 bytes plus 9 blanks, which makes the
  // full 31, so trailing blanks have to survive as well.
  const std::string blocks[] = {
      SettingsBlockBytes(),
      Block({{kTechSupportOffset, " 0\"1\" 2 #3    "},  // a leading blank, quotes and "#" kept
             {kUserOffset, "M\x81ller & S\xf6hne \xb0\xb1\xb2\xdb \xe1\xfe" + std::string(9, ' ')},
             {kPrinterOffset, std::string(20, 'P')},
             {kBackgroundOffset, "\xfe"},
             {kScreenSaverOnOffset, "0"},
             {kScreenSaverDelayOffset, "0546"},
             {kMenuWrapOffOffset, "1"},
             {kBulletinOffset, "0"},
             {kMonoOnOffset, "1"},
             {kExitPasswordOffset, withKey}}),
      Block({{kBackgroundOffset, " "}, {kTechSupportOffset, std::string(14, ' ')}}),
  };
  for (const std::string& block : blocks) {
    std::string text = SettingsText(block);
    std::vector<FieldChange> changes;
    SettingsTextError error;
    ASSERT_TRUE(ParseSettingsText(text, &changes, &error)) << error.line << ": " << error.message << "\n" << text;
    // Applying the changes to Other() proves that the text names each field: one left out would
    // keep its Z or other odd value and the blocks would differ. Applied to the same block, the
    // omission would go unseen.
    EXPECT_EQ(Applied(Other(), changes), block) << text;
  }
}

TEST(SettingsText, AByteOrderMarkAtTheStartIsDropped) {
  std::vector<FieldChange> changes;
  SettingsTextError error;
  // The literal is split after \xbf because B is a hexadecimal digit and would be read as part of
  // the escape.
  ASSERT_TRUE(
      ParseSettingsText("\xef\xbb\xbf"
                        "BULLETIN = OFF\r\n",
                        &changes, &error))
      << error.message;
  EXPECT_EQ(Applied(SettingsBlockBytes(), changes).substr(kBulletinOffset, 1), "0");
  // Anywhere else it is no part of a keyword.
  EXPECT_FALSE(
      ParseSettingsText("BULLETIN = OFF\n\xef\xbb\xbf"
                        "MONOON = ON\n",
                        &changes, &error));
  EXPECT_EQ(error.line, 2);
}

TEST(SettingsText, TheTextIsCommentedAndReadable) {
  std::string text = SettingsText(SettingsBlockBytes());
  // The newline at the front of the searched text ties the setting to the start of a line, so a
  // mention inside a comment does not count.
  EXPECT_NE(text.find("\nTECHSUPPORT = \"<Your Tel. No>\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nBACKGROUND = 176\n"), std::string::npos);
  EXPECT_NE(text.find("\nSCREENSAVERDELAY = 0005\n"), std::string::npos);
  EXPECT_NE(text.find("\nMENUWRAPOFF = OFF\n"), std::string::npos);
  EXPECT_NE(text.find("# Background tile"), std::string::npos);
}

TEST(SettingsText, LeftOutSettingsKeepTheirValuesAndACleartextPasswordIsScrambled) {
  std::vector<FieldChange> changes;
  SettingsTextError error;
  // One input covers the loose forms: a comment, a blank line, CRLF endings, indentation, keywords
  // in other cases, no blanks round the equals sign, and a last line without a line end.
  ASSERT_TRUE(ParseSettingsText("# site\r\n\r\n  bulletin=off\r\nExitPassword = \"Sesame\"\r\nSCREENSAVERDELAY = 7",
                                &changes, &error))
      << error.message;
  std::string block = Applied(SettingsBlockBytes(), changes);
  EXPECT_EQ(block.substr(kBulletinOffset, 1), "0");
  EXPECT_EQ(block.substr(kScreenSaverDelayOffset, 4), "0007");
  // The six characters are filled up with # to the eight of the field before scrambling, hence the
  // two at the end.
  EXPECT_EQ(UnscramblePassword(block.substr(kExitPasswordOffset, 8)), "Sesame##");
  // The part before the password must equal the built block with just these two fields changed, so
  // a stray change to another setting there fails.
  EXPECT_EQ(block.substr(0, kExitPasswordOffset),
            Block({{kBulletinOffset, "0"}, {kScreenSaverDelayOffset, "0007"}}).substr(0, kExitPasswordOffset));
}

struct BadText {
  const char* name;
  std::string text;
  int line;
  const char* says;
};

TEST(SettingsText, AWrongLineIsNamedAndNothingTaken) {
  // Put before most of the faulty lines, this gives the parser a valid change to have gathered by
  // the time it fails.
  const std::string good = "BULLETIN = ON\n";
  const BadText cases[] = {
      {"no_equals", good + "BULLETIN ON\n", 2, "KEYWORD = value"},
      {"unknown", good + "\nCOLOUR = red\n", 3, "unknown setting \"COLOUR\""},
      {"twice", good + "bulletin = OFF\n", 2, "again (set on line 1)"},
      {"both_password_forms", "EXITPASSWORD = \"a\"\nEXITPASSWORDSTORED = 00 00 00 00 00 00 00 00\n", 2,
       "EXITPASSWORDSTORED and EXITPASSWORD (line 1) both set the exit password"},
      {"both_password_forms_other_order",
       "\n\nEXITPASSWORDSTORED = 54 55 48 55 4c 51 26 20\nbulletin = on\nEXITPASSWORD = \"a\"\n", 5,
       "EXITPASSWORD and EXITPASSWORDSTORED (line 3) both set"},
      {"after_a_byte_order_mark",
       "\xef\xbb\xbf"
       "BULLETIN = ON\nMONOON = yes\n",
       2, "ON or OFF"},
      {"switch", good + "MONOON = yes\n", 2, "ON or OFF"},
      {"background_low", good + "BACKGROUND = 31\n", 2, "32 to 254"},
      {"background_high", good + "BACKGROUND = 255\n", 2, "32 to 254"},
      {"background_letters", good + "BACKGROUND = A\n", 2, "32 to 254"},
      {"delay_five_digits", good + "SCREENSAVERDELAY = 10000\n", 2, "4 digits"},
      {"text_unquoted", good + "DEFAULTPRINTER = Laser\n", 2, "double quotes"},
      {"text_too_long", good + "TECHSUPPORT = \"123456789012345\"\n", 2, "longer than 14"},
      {"text_not_cp437", good + "DEFAULTUSER = \"\xe6\x97\xa5\"\n", 2, "code page 437"},
      {"text_control", good + "DEFAULTUSER = \"a\xe2\x98\xba\"\n", 2, "control character"},
      {"password_empty", good + "EXITPASSWORD = \"\"\n", 2, "1 to 8"},
      {"password_long", good + "EXITPASSWORD = \"123456789\"\n", 2, "longer than 8"},
      {"stored_short", good + "EXITPASSWORDSTORED = 01 02\n", 2, "hexadecimal"},
      {"stored_unreachable", good + "EXITPASSWORDSTORED = 00 00 00 00 00 00 00 00\n", 2, "could have stored"},
  };
  for (const BadText& c : cases) {
    // A failed parse must leave the caller's list alone. A cleared list would have size 0, and one
    // with the BULLETIN change added would have size 2.
    std::vector<FieldChange> changes = {{0, "untouched"}};
    SettingsTextError error;
    EXPECT_FALSE(ParseSettingsText(c.text, &changes, &error)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.name << ": " << error.message;
    ASSERT_EQ(changes.size(), 1u) << c.name;
  }
}

}  // namespace
