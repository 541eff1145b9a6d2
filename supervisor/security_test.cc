#include "supervisor/security.h"

#include <gtest/gtest.h>

namespace {

TEST(SecurityPassword, GateFormFillsAndFoldsCase) {
  EXPECT_EQ(GateForm("super"), "SUPER###");
  EXPECT_EQ(GateForm(""), "########");
  EXPECT_EQ(GateForm("abcdefgh"), "ABCDEFGH");
  EXPECT_EQ(GateForm("\x84"), std::string("\x8e#######"));
}

TEST(SecurityPassword, HashesAreSaltedAndNeverTheText) {
  std::string a = HashSecurityPassword("secret");
  std::string b = HashSecurityPassword("secret");
  EXPECT_EQ(a.rfind("$6$", 0), 0u);
  EXPECT_NE(a, b) << "a fresh salt each time";
  EXPECT_EQ(a.find("SECRET"), std::string::npos);
}

}  // namespace
