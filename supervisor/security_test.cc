/*
 * Exercises the password rules on values alone, with neither a terminal nor the installed password
 * file. Typed lines are converted to gate characters, checked as a new password, hashed, and then
 * matched against other entries. The Verifies helper repeats the comparison on a hash passed in,
 * because CheckSecurityPassword takes its hash from the file or the built-in one.
 */
#include "supervisor/security.h"

#include <crypt.h>
#include <gtest/gtest.h>

namespace {

TEST(SecurityPassword, GateFormFillsAndFoldsCase) {
  EXPECT_EQ(GateForm("super"), "SUPER###");
  EXPECT_EQ(GateForm(""), "########");
  EXPECT_EQ(GateForm("abcdefgh"), "ABCDEFGH");
  // In code page 437, 84 is the small a-umlaut and 8e the capital one, so case folding must reach
  // beyond ASCII.
  EXPECT_EQ(GateForm("\x84"), std::string("\x8e#######"));
}

// True when a stored hash lets an entry in, compared as the gate compares.
bool Verifies(const std::string& hash, const std::string& entry) {
  struct crypt_data data = {};
  const char* result = crypt_r(GateForm(entry).c_str(), hash.c_str(), &data);
  return result && result[0] != '*' && hash == result;
}

// The stored hash lets in the password, in either case and however much of
// its "#" filling is typed, and nothing else; two hashes of one password
// differ by their salt, and neither holds the password.
TEST(SecurityPassword, AHashLetsInItsPasswordAlone) {
  std::string a = HashSecurityPassword("secret");
  std::string b = HashSecurityPassword("secret");
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  ASSERT_EQ(a.rfind("$6$", 0), 0u) << a;
  EXPECT_NE(a, b) << "a fresh salt each time";
  for (const char* clear : {"secret", "SECRET", "SECRET##"}) EXPECT_EQ(a.find(clear), std::string::npos) << clear;
  // "secret #" is already 8 characters long, and its space keeps it apart from "SECRET##".
  // "secrets" fails because its seventh character takes the place of a filling "#".
  struct Case {
    const char* entry;
    bool in;
  } cases[] = {
      {"secret", true},   {"SeCrEt", true},    {"secret#", true}, {"secret##", true}, {"secre", false},
      {"secrets", false}, {"secret #", false}, {"", false},       {"SUPER", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verifies(a, c.entry), c.in) << c.entry;
    EXPECT_EQ(Verifies(b, c.entry), c.in) << c.entry;
  }
  EXPECT_FALSE(Verifies("", "secret")) << "no hash lets nobody in";
}

}  // namespace

namespace {

// The entry field is compared only when taken is true; refused lines leave it empty.
struct LineCase {
  const char* name;
  std::string line;
  bool utf8;
  bool taken;
  std::string entry;
};

TEST(SecurityPassword, LinesAreConvertedAsTheGateReadsKeys) {
  // The escape line is split into two literals because a "b" straight after \x1b would be read as
  // another hex digit.
  const LineCase cases[] = {
      {"ascii", "super", true, true, "super"},
      {"utf8_umlaut", "p\xc3\xa4ss", true, true, "p\x84ss"},
      {"latin1_umlaut", "p\xe4ss", false, true, "p\x84ss"},
      {"eight_umlauts_are_eight", std::string(8, 'x').replace(0, 1, "\xc3\xa4"), true, true, "\x84xxxxxxx"},
      {"no_code_page_437_form", "\xe6\x97\xa5", true, false, ""},
      {"broken_utf8", "a\xc3", true, false, ""},
      {"escape",
       "a\x1b"
       "b",
       true, false, ""},
  };
  for (const LineCase& c : cases) {
    std::string entry = "unset";
    EXPECT_EQ(GateEntryOfLine(c.line, c.utf8, &entry), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(entry, c.entry) << c.name;
    }
  }
}

TEST(SecurityPassword, NewPasswordLimitCountsTheConvertedCharacters) {
  std::string entry, message;
  std::string eightUmlauts;
  // Eight umlauts are 16 bytes in UTF-8 but 8 characters once converted, so a limit counted in
  // bytes would refuse them.
  for (int i = 0; i < 8; i++) eightUmlauts += "\xc3\xa4";
  EXPECT_TRUE(NewSecurityPassword(eightUmlauts, eightUmlauts, true, &entry, &message)) << message;
  EXPECT_EQ(entry, std::string(8, '\x84'));
  // The added "a" makes nine converted characters, one over the limit.
  EXPECT_FALSE(NewSecurityPassword(eightUmlauts + "a", eightUmlauts + "a", true, &entry, &message));
  EXPECT_NE(message.find("1 to 8"), std::string::npos);
  EXPECT_FALSE(NewSecurityPassword("", "", true, &entry, &message));
  EXPECT_FALSE(NewSecurityPassword("abc", "abd", true, &entry, &message));
  EXPECT_NE(message.find("differ"), std::string::npos);
  // What is hashed is what the gate compares: the converted entry.
  ASSERT_TRUE(NewSecurityPassword("p\xc3\xa4ss", "p\xc3\xa4ss", true, &entry, &message));
  std::string hash = HashSecurityPassword(entry);
  EXPECT_TRUE(Verifies(hash, "P\x8eSS")) << "the upper-case umlaut is the same key";
  EXPECT_FALSE(Verifies(hash, "pass"));
}

}  // namespace
