/*
 * Checks the text of audit records without sending one. A table of values runs through AuditValue,
 * and two tests build records from fixed fields with AuditText and AuditDatagram. The process
 * number and time are arguments of AuditDatagram, so the expected record can be written out in
 * full.
 */
#include "site/audit.h"

#include <gtest/gtest.h>

namespace {

struct ValueCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::string value;
  std::string shown;
};

const ValueCase kValueCases[] = {
    {"Plain", "ann", "ann"},
    {"Path", "/dev/pts/3", "/dev/pts/3"},
    {"Empty", "", "\"\""},
    {"Blank", "Word processing", "\"Word processing\""},
    {"EqualsSign", "a=b", "\"a=b\""},
    {"QuoteAndBackslash", "say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
    {"NewlineCannotStartARecord", "x\nevent=forged user=root", "\"x\\nevent=forged user=root\""},
    {"CarriageReturnAndEscape", "a\r\x1b[2J", "\"a\\x0D\\x1B[2J\""},
    {"Utf8Kept",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "\"Gr\xC3\xBC\xC3\x9F"
     "e\""},
    {"BrokenUtf8Escaped", "a\xFF", "\"a\\xFF\""},
    {"C1ControlEscaped", "a\xC2\x9B", "\"a\\xC2\\x9B\""},
    {"LineSeparatorEscaped", "a\xE2\x80\xA8", "\"a\\xE2\\x80\\xA8\""},
};

class Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Values, NoValueCanEndARecordOrStartAField) { EXPECT_EQ(AuditValue(GetParam().value), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Audit, Values, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(AuditRecord, FieldsInOrderOnAuthpriv) {
  EXPECT_EQ(AuditText("choice", {{"menu", "Main Menu"}, {"option", "Today"}}),
            "event=choice menu=\"Main Menu\" option=Today");
  // AuditDatagram stamps local time, so the zone is fixed before it is called.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2027-01-01 09:05:07 UTC; authpriv (10) * 8 + notice (5) = 85.
  EXPECT_EQ(AuditDatagram(AUDIT_NOTICE, "menu", 42, 1798794307, "event=x"), "<85>Jan  1 09:05:07 menu[42]: event=x");
}

TEST(AuditRecord, ALongRecordIsCutAtAFieldAndSaysSo) {
  // The event and the first field take 12 + 5003 = 5015 characters; the second would make 10018,
  // over the limit of 8000, and is left out whole.
  std::string text = AuditText("choice", {{"a", std::string(5000, 'x')}, {"b", std::string(5000, 'y')}});
  EXPECT_LT(text.size(), 8100u);
  EXPECT_NE(text.find(" truncated=yes"), std::string::npos);
  EXPECT_EQ(text.find("yyy"), std::string::npos);
}

}  // namespace
