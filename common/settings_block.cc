// The settings block layout, its search and the password scramble.
#include "common/settings_block.h"

#include <cstring>

const char kSupportLinePrefix[] = "\xb3 Tech Support : ";

namespace {

// The markers of the switch record and their offsets inside the record.
struct Marker {
  const char* text;
  size_t offset;
};
const Marker kMarkers[] = {{"BULLETIN", 1},          {"MENUWRAPOFF", 10},   {"MONOON", 22},
                           {"SCREENSAVERDELAY", 32}, {"SCREENSAVERON", 49}, {"BACKGROUND", 63}};

// True when the block would start at offset: every marker and the header
// text prefix stand where they belong.
bool BlockAt(const std::string& bytes, size_t offset) {
  if (offset + kSettingsBlockSize > bytes.size()) return false;
  const char* block = bytes.data() + offset;
  for (const Marker& m : kMarkers)
    if (memcmp(block + kSwitchRecordOffset + m.offset, m.text, strlen(m.text)) != 0) return false;
  return memcmp(block, kSupportLinePrefix, strlen(kSupportLinePrefix)) == 0;
}

}  // namespace

BlockSearch FindSettingsBlock(const std::string& bytes) {
  BlockSearch result{0, 0};
  const std::string anchor = "SCREENSAVERDELAY";
  const size_t anchorAt = kSwitchRecordOffset + 32;
  size_t at = bytes.find(anchor);
  while (at != std::string::npos) {
    if (at >= anchorAt && BlockAt(bytes, at - anchorAt)) {
      if (result.count == 0) result.offset = at - anchorAt;
      result.count++;
    }
    at = bytes.find(anchor, at + 1);
  }
  return result;
}

bool ScramblePassword(const std::string& plain, std::string* stored) {
  std::string out = plain;
  for (size_t i = 0; i < out.size(); i++) {
    int code = static_cast<unsigned char>(out[i]) + (i % 2 == 0 ? kOddShift : kEvenShift);
    if (code < 0 || code > 255) return false;
    out[i] = static_cast<char>(code);
  }
  *stored = out;
  return true;
}

std::string UnscramblePassword(const std::string& stored) {
  std::string out = stored;
  for (size_t i = 0; i < out.size(); i++)
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) - (i % 2 == 0 ? kOddShift : kEvenShift));
  return out;
}
