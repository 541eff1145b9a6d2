// A copy of the built menu program in a test's directory, with fields of
// its settings block changed, as an administrator's menusup would leave it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/settings_block.h"

// Copies QX_BUILD_DIR's MENUQX to DIR/MENUQX with each (offset, value) of
// FIELDS written into its settings block; false when the block is not found
// exactly once.
inline bool CopyMenuQx(const std::string& dir, const std::vector<std::pair<size_t, std::string>>& fields) {
  std::ifstream in(std::string(QX_BUILD_DIR) + "/MENUQX", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string program = bytes.str();
  BlockSearch found = FindSettingsBlock(program);
  if (found.count != 1) return false;
  for (const auto& [offset, value] : fields) program.replace(found.offset + offset, value.size(), value);
  std::ofstream(dir + "/MENUQX", std::ios::binary) << program;
  return chmod((dir + "/MENUQX").c_str(), 0755) == 0;
}
