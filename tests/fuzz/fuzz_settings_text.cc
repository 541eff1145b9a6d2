// Fuzz target: the settings text that menusup --import reads. Whatever it
// takes stays inside the settings block, and the block it makes is written
// out and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/settings_block.h"
#include "menu/settings.h"
#include "supervisor/settings_text.h"

namespace {

// A block with changes applied.
std::string Applied(std::string block, const std::vector<FieldChange>& changes) {
  for (const FieldChange& c : changes) block.replace(c.offset, c.bytes.size(), c.bytes);
  return block;
}

// The built block with every field of the text changed.
std::string Other() {
  std::vector<FieldChange> changes;
  SettingsTextError error;
  ParseSettingsText(
      "TECHSUPPORT = \"ZZZZZZZZZZZZZZ\"\nDEFAULTUSER = \"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\"\n"
      "DEFAULTPRINTER = \"ZZZZZZZZZZZZZZZZZZZZ\"\nBACKGROUND = 90\nSCREENSAVERON = OFF\n"
      "SCREENSAVERDELAY = 9999\nMENUWRAPOFF = ON\nBULLETIN = OFF\nMONOON = ON\n"
      "EXITPASSWORD = \"zzzzzzzz\"\n",
      &changes, &error);
  return Applied(SettingsBlockBytes(), changes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<FieldChange> changes;
  SettingsTextError error;
  if (!ParseSettingsText(std::string(reinterpret_cast<const char*>(data), size), &changes, &error)) {
    if (error.line < 1) abort();
    return 0;
  }
  for (const FieldChange& c : changes)
    if (c.offset + c.bytes.size() > kSettingsBlockSize) abort();
  std::string block = Applied(SettingsBlockBytes(), changes);
  std::vector<FieldChange> again;
  if (!ParseSettingsText(SettingsText(block), &again, &error)) abort();
  if (Applied(Other(), again) != block) abort();
  return 0;
}
