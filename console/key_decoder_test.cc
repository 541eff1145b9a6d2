/*
 * Feeds byte strings to DecodeKey and checks the three parts of its answer: the status, the key
 * and the number of bytes used. The length matters as much as the key, since the bytes after it
 * belong to the next key. The final flag plays the part of the Esc delay having passed, so the
 * same bytes may give "need more" without it and a key with it. Each test starts from a fresh
 * UTF-8 table, to which some add sequences and which others set up again for single bytes.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/keys.h"

namespace {

// The ReadKey form of an extended key.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// GoogleTest builds a new fixture for each test, so a sequence added in one test is unknown in the
// next.
class KeyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitKeyTable(table, true); }
  // A literal passed here ends at its first NUL, so a NUL byte has to come as a std::string built
  // with its length.
  DecodeResult Decode(const std::string& bytes, bool final = false) {
    return DecodeKey(table, bytes.data(), bytes.size(), final);
  }
  // Its count has no value until InitKeyTable sets it, so nothing may be decoded or added before
  // SetUp.
  KeyTable table;
};

struct SequenceCase {
  // A C string, so strlen gives the length the decoder must report: each of these sequences is to
  // be used up whole.
  const char* bytes;
  // Written as plain numbers and not as KEY_SCAN names, so that a wrong constant in the decoder's
  // table shows up.
  int scanCode;
};

TEST_F(KeyDecoderTest, NamedKeysFromXtermAndTheLinuxConsole) {
  // The last four rows are not in the table as they stand. ESC [ 3 ; 5 ~ is looked up again as ESC
  // [ 3 ~ and gives 83, and in ESC O 5 P the digit is skipped, which leaves ESC O P and 59.
  const SequenceCase cases[] = {// xterm, normal and application cursor modes
                                {"\x1b[A", 72},
                                {"\x1b[B", 80},
                                {"\x1b[D", 75},
                                {"\x1b[C", 77},
                                {"\x1bOA", 72},
                                {"\x1bOB", 80},
                                {"\x1bOD", 75},
                                {"\x1bOC", 77},
                                {"\x1b[H", 71},
                                {"\x1b[F", 79},
                                {"\x1bOH", 71},
                                {"\x1bOF", 79},
                                {"\x1b[5~", 73},
                                {"\x1b[6~", 81},
                                {"\x1b[2~", 82},
                                {"\x1b[3~", 83},
                                {"\x1b[Z", 15},
                                {"\x1bOP", 59},
                                {"\x1bOQ", 60},
                                {"\x1bOR", 61},
                                {"\x1bOS", 62},
                                {"\x1b[15~", 63},
                                {"\x1b[17~", 64},
                                {"\x1b[18~", 65},
                                {"\x1b[19~", 66},
                                {"\x1b[20~", 67},
                                {"\x1b[21~", 68},
                                {"\x1b[23~", 133},
                                {"\x1b[24~", 134},
                                // Linux console and screen/tmux
                                {"\x1b[1~", 71},
                                {"\x1b[4~", 79},
                                {"\x1b[[A", 59},
                                {"\x1b[[B", 60},
                                {"\x1b[[C", 61},
                                {"\x1b[[D", 62},
                                {"\x1b[[E", 63},
                                {"\x1b[7~", 71},
                                {"\x1b[8~", 79},
                                // modifiers are dropped
                                {"\x1b[1;5A", 72},
                                {"\x1b[1;2B", 80},
                                {"\x1b[3;5~", 83},
                                {"\x1bO5P", 59}};
  for (const SequenceCase& c : cases) {
    DecodeResult r = Decode(c.bytes);
    EXPECT_EQ(r.status, DECODE_KEY) << c.scanCode;
    // Codes such as 133 do not fit a signed char, but Ext and the decoder cast them in the same
    // way, so the strings still match.
    EXPECT_EQ(r.key, Ext(c.scanCode)) << c.scanCode;
    // The + 1 leaves the Esc out of the message, so that the terminal showing it does not act on
    // the sequence.
    EXPECT_EQ(r.length, strlen(c.bytes)) << c.bytes + 1;
  }
}

// A key with Shift, Ctrl or Alt acts as the key itself, in each terminal's
// own form of it.
TEST_F(KeyDecoderTest, ModifiedKeysActAsThePlainKeyInEveryTerminal) {
  // PlainForm turns these into sequences the table knows: ESC [ a becomes ESC [ A by taking 32
  // from the letter, ESC [ 7 ^ becomes ESC [ 7 ~, and ESC [ 1 ; 5 P becomes ESC O P. The ESC O a
  // forms are handled in the SS3 branch instead.
  const SequenceCase cases[] = {// xterm: the modifier as a parameter
                                {"\x1b[1;5B", 80},
                                {"\x1b[1;2A", 72},
                                {"\x1b[1;3D", 75},
                                {"\x1b[1;6C", 77},
                                {"\x1b[1;5H", 71},
                                {"\x1b[1;5F", 79},
                                {"\x1b[5;5~", 73},
                                {"\x1b[6;2~", 81},
                                {"\x1b[2;3~", 82},
                                {"\x1b[1;5P", 59},
                                {"\x1b[1;2S", 62},
                                {"\x1b[15;5~", 63},
                                {"\x1bO2A", 72},
                                // rxvt: Shift+arrows, Ctrl+arrows, Shift/Ctrl/both on the keys with a number
                                {"\x1b[a", 72},
                                {"\x1b[b", 80},
                                {"\x1b[c", 77},
                                {"\x1b[d", 75},
                                {"\x1bOa", 72},
                                {"\x1bOb", 80},
                                {"\x1bOc", 77},
                                {"\x1bOd", 75},
                                {"\x1b[7^", 71},
                                {"\x1b[8^", 79},
                                {"\x1b[7$", 71},
                                {"\x1b[8$", 79},
                                {"\x1b[7@", 71},
                                {"\x1b[5^", 73},
                                {"\x1b[6$", 81},
                                {"\x1b[3^", 83},
                                {"\x1b[2$", 82},
                                {"\x1b[11^", 59},
                                {"\x1b[24$", 134},
                                // rxvt's Alt: Esc before the key's sequence
                                {"\x1b\x1b[A", 72},
                                {"\x1b\x1bOb", 80},
                                {"\x1b\x1b[8~", 79},
                                {"\x1b\x1b[7^", 71}};
  for (const SequenceCase& c : cases) {
    DecodeResult r = Decode(c.bytes);
    EXPECT_EQ(r.status, DECODE_KEY) << c.scanCode;
    EXPECT_EQ(r.key, Ext(c.scanCode)) << c.scanCode;
    // With Esc in front, the length is that of the inner sequence plus one: ESC [ A uses 3 bytes,
    // ESC ESC [ A uses 4.
    EXPECT_EQ(r.length, strlen(c.bytes)) << c.scanCode;
  }
}

struct ByteCase {
  std::string bytes;
  int code;
};

TEST_F(KeyDecoderTest, OrdinaryKeys) {
  // Delete (0x7f) and 0x08 both give backspace, 8. Characters outside ASCII give their code page
  // 437 code, so ä is 132, and ESC O M is the keypad's Enter.
  const ByteCase cases[] = {{"\r", 13},        {"\x7f", 8},       {"\x08", 8},   {"\t", 9},
                            {"\x03", 3},       {"\x19", 25},      {"a", 'a'},    {"\xc3\xa4", 132},
                            {"\xc3\x84", 142}, {"\xc3\xa9", 130}, {"\x1bOM", 13}};
  for (const ByteCase& c : cases) {
    DecodeResult r = Decode(c.bytes);
    ASSERT_EQ(r.status, DECODE_KEY) << c.code;
    // Through a signed char, 132 would read as -124, hence the cast.
    EXPECT_EQ(static_cast<unsigned char>(r.key[0]), c.code);
    // One character marks an ordinary key; an extended key has two, the first of them NUL.
    EXPECT_EQ(r.key.size(), 1u);
    EXPECT_EQ(r.length, c.bytes.size());
  }
}

TEST_F(KeyDecoderTest, EscAloneNeedsTheDelayThenIsEsc) {
  // The byte may be the Esc key or the start of a sequence, and only the delay can tell.
  EXPECT_EQ(Decode("\x1b").status, DECODE_NEED_MORE);
  DecodeResult r = Decode("\x1b", true);
  EXPECT_EQ(r.status, DECODE_KEY);
  EXPECT_EQ(r.key, "\x1b");
  EXPECT_EQ(Decode("\x1b[").status, DECODE_NEED_MORE);
  EXPECT_EQ(Decode("\x1b[1;5").status, DECODE_NEED_MORE);
  EXPECT_EQ(Decode("\x1bO").status, DECODE_NEED_MORE);
  r = Decode("\x1b[1", true);
  EXPECT_EQ(r.key, "\x1b") << "an incomplete sequence after the delay is Esc";
  // Only the Esc is used; "[" and "1" stay in the input and are decoded as keys of their own.
  EXPECT_EQ(r.length, 1u);
}

// Alt with a key arrives as Esc and the key's character within the delay.
TEST_F(KeyDecoderTest, EscWithAPrintableCharacterIsOneAltKey) {
  const struct {
    // The row for the digit 1 splits its literal, because "\x1b1" would be read as one longer hex
    // escape.
    std::string bytes;
    // Needed just for "[" and "O", which also begin sequences; the other characters are Alt keys
    // at once, as no table entry starts with them.
    bool final;
    int scanCode;
  } cases[] = {
      {"\x1bx", false, 45},
      {"\x1bX", false, 45},
      {"\x1bq", false, 16},
      {"\x1bm", false, 50},
      {"\x1b"
       "1",
       false, 120},
      {"\x1b!", false, 120},
      {"\x1b=", false, 131},
      {"\x1b ", false, 57},
      {"\x1b/", false, 53},
      {"\x1b\\", false, 43},
      {"\x1b~", false, 41},
      {"\x1b[", true, 26},
      {"\x1bO", true, 24},
      {"\x1bxy", false, 45},
  };
  for (const auto& c : cases) {
    DecodeResult r = Decode(c.bytes, c.final);
    EXPECT_EQ(r.status, DECODE_KEY) << c.bytes;
    // The code is the first one of the keyboard row plus the place in it: x is at index 2 of the
    // row that starts with the backslash (43), so 43 + 2 = 45. The shifted X has the same place
    // and the same code.
    EXPECT_EQ(r.key, Ext(c.scanCode)) << c.bytes;
    // In the last row the y is left for the next call.
    EXPECT_EQ(r.length, 2u) << c.bytes;
  }
}

TEST_F(KeyDecoderTest, EscBeforeAnythingButAPrintableCharacterIsEsc) {
  // In the first two strings only the first Esc is used: what follows, Alt+X or an unknown
  // sequence, is decoded by the next call. The others have a byte after Esc outside 0x20 to 0x7E,
  // which has no Alt code.
  for (const std::string bytes : {"\x1b\x1bx", "\x1b\x1b[200~", "\x1b\r", "\x1b\x7f", "\x1b\xc3\xa4"}) {
    DecodeResult r = Decode(bytes);
    EXPECT_EQ(r.key, "\x1b") << bytes;
    EXPECT_EQ(r.length, 1u) << bytes;
  }
}

// rxvt's "$" ends its sequence: the key after it is a key of its own.
TEST_F(KeyDecoderTest, RxvtShiftFormTakesNothingAfterIt) {
  // By the CSI rules "$" is an intermediate byte, and j would then end the sequence and be lost.
  // After a number it is taken as the end, so 4 of the 5 bytes are used.
  DecodeResult r = Decode("\x1b[7$j");
  EXPECT_EQ(r.key, Ext(71));
  EXPECT_EQ(r.length, 4u);
  EXPECT_EQ(Decode("\x1b\x1b").status, DECODE_NEED_MORE) << "Esc, or Alt with a key to come";
  r = Decode("\x1b\x1b", true);
  EXPECT_EQ(r.key, "\x1b");
  EXPECT_EQ(r.length, 1u);
  // The inner "ESC [" decodes to Alt+[ with length 2. The outer Esc joins only an inner key longer
  // than 2 bytes, so here it stands alone.
  r = Decode("\x1b\x1b[", true);
  EXPECT_EQ(r.key, "\x1b") << "Esc, then Alt+[";
  EXPECT_EQ(r.length, 1u);
}

TEST_F(KeyDecoderTest, EscWithTheStartOfATerminfoSequenceWaitsForTheRest) {
  // Without this entry "ESC x" is Alt+X at once; with it, those two bytes are also a prefix and
  // have to wait.
  AddKeySequence(table, "\x1bxA", 59);
  EXPECT_EQ(Decode("\x1bx").status, DECODE_NEED_MORE);
  EXPECT_EQ(Decode("\x1bxA").key, Ext(59));
  DecodeResult r = Decode("\x1bx", true);
  EXPECT_EQ(r.key, Ext(45)) << "after the delay, Alt+X";
}

TEST_F(KeyDecoderTest, BytesThatMakeNoKey) {
  // ESC [ ? 1 ; 2 c ends like rxvt's Shift+Right, ESC [ c, but its parameters keep it from being
  // taken as that key. The cursor report ends in R like F3's ESC O R, and must not become an F3.
  const std::string cases[] = {"\x1b[200~",
                               "\x1b[?1;2c",
                               "\x1b[M",
                               "\x1bOz",
                               std::string(1, '\0'),
                               "\x1b[1;3R" /* a late cursor position report */,
                               "\xc2\xa0" /* code 255 */,
                               "\xff"};
  for (const std::string& bytes : cases) {
    DecodeResult r = Decode(bytes);
    EXPECT_EQ(r.status, DECODE_IGNORED) << bytes;
    // A length of 0 would leave a caller that drops the used bytes stuck on the same input.
    EXPECT_GE(r.length, 1u);
  }
}

TEST_F(KeyDecoderTest, IncompleteUtf8WaitsForMore) {
  EXPECT_EQ(Decode("\xc3").status, DECODE_NEED_MORE);
  EXPECT_EQ(Decode("\xe2\x82").status, DECODE_NEED_MORE);
  // In UTF-8 mode an unfinished character is dropped when the delay has passed; in single-byte
  // mode the same byte would become Latin-1.
  EXPECT_EQ(Decode("\xc3", true).status, DECODE_IGNORED);
}

TEST_F(KeyDecoderTest, TerminfoSequencesJoinTheTable) {
  AddKeySequence(table, "\x1b[99z", 59);
  DecodeResult r = Decode("\x1b[99z");
  EXPECT_EQ(r.key, Ext(59));
  // It waits because the final byte is still to come, which holds for any CSI sequence, whether
  // the table knows it or not.
  EXPECT_EQ(Decode("\x1b[99").status, DECODE_NEED_MORE);
}

TEST_F(KeyDecoderTest, LatinOneBytesInANonUtf8Locale) {
  InitKeyTable(table, false);
  EXPECT_EQ(Decode("\xe4").status, DECODE_NEED_MORE) << "it may start a UTF-8 character";
  // Once the delay has passed, the byte is taken as U+00E4, which gives the same 132 as the UTF-8
  // form C3 A4.
  DecodeResult r = Decode("\xe4", true);  // ä in Latin-1
  EXPECT_EQ(r.status, DECODE_KEY);
  EXPECT_EQ(static_cast<unsigned char>(r.key[0]), 132);
}

// A character with no code page 437 code is a key that cannot be taken, so
// that a field beeps; é from a UTF-8 terminal read as single bytes (Ã, ©)
// is one such key.
TEST_F(KeyDecoderTest, ACharacterWithoutACodeIsOneKeyThatCannotBeTaken) {
  // The whole character counts as one key, so € uses 3 bytes and makes a field beep once, not
  // three times. The control glyph has a code below 128, which the decoder does not accept from
  // outside ASCII. The last row, 0x80, cannot start a UTF-8 character and as Latin-1 has no code
  // either.
  const struct {
    bool utf8;
    std::string bytes;
    size_t length;
  } cases[] = {{true, "\xe2\x82\xac", 3} /* € */,
               {true, "\xe2\x98\xba", 3} /* a control glyph */,
               {false, "\xe2\x82\xac", 3},
               {false,
                "\xe2\x82\xac"
                "a",
                3},
               {false, "\x80", 1}};
  for (const auto& c : cases) {
    // Rows differ in their encoding, so the table is set up anew for each.
    InitKeyTable(table, c.utf8);
    DecodeResult r = Decode(c.bytes);
    EXPECT_EQ(r.status, DECODE_KEY) << c.bytes;
    EXPECT_EQ(r.key, Ext(KEY_SCAN_UNTAKEN)) << c.bytes;
    EXPECT_EQ(r.length, c.length) << c.bytes;
  }
}

// Read as single bytes (no UTF-8 locale, and no answer from the terminal in
// time), typed UTF-8 is still taken as UTF-8, and anything else as Latin-1:
// "Grüße" typed on a UTF-8 terminal is stored as typed.
TEST_F(KeyDecoderTest, SingleBytesTakeTypedUtf8AsUtf8) {
  InitKeyTable(table, false);
  // A byte sequence that cannot be UTF-8 falls back to Latin-1 without waiting: after 0xE9 an x is
  // no continuation byte, so é uses 1 byte and the x remains. Only a possible start with nothing
  // after it waits for the delay.
  const struct {
    // The literal with ü is split before the e, which would otherwise count as a further hex digit
    // of the escape.
    std::string bytes;
    bool final;
    DecodeStatus status;
    // Given in code page 437, where ü is 0x81, é is 0x82 and ß is 0xE1, whichever encoding the
    // bytes came in.
    std::string key;
    size_t length;
  } cases[] = {
      {"\xc3\xbc"
       "e",
       false, DECODE_KEY, "\x81", 2},              // ü from UTF-8
      {"\xc3\x9f", false, DECODE_KEY, "\xe1", 2},  // ß
      {"\xfc", false, DECODE_KEY, "\x81", 1},      // ü from Latin-1: never a UTF-8 byte
      {"\xe9"
       "x",
       false, DECODE_KEY, "\x82", 1},            // é from Latin-1, then x
      {"\xc3", false, DECODE_NEED_MORE, "", 0},  // the rest may be on its way
      {"\xe9", true, DECODE_KEY, "\x82", 1},     // none came: Latin-1 é
  };
  for (const auto& c : cases) {
    DecodeResult r = DecodeKey(table, c.bytes.data(), c.bytes.size(), c.final);
    EXPECT_EQ(r.status, c.status) << c.bytes;
    EXPECT_EQ(r.key, c.key) << c.bytes;
    EXPECT_EQ(r.length, c.length) << c.bytes;
  }
}

}  // namespace
