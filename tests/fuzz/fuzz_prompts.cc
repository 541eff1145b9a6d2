// Fuzz target: ExpandPrompts over command lines, with the answers typed.
// The first line of the input is the command; the rest is typed as keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/palette.h"
#include "menu/screen/prompts.h"
#include "tests/harness/headless_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string command = input.substr(0, newline);
  std::string typed = newline == std::string::npos ? "" : input.substr(newline + 1);
  StartHeadless(true);
  ResetScreen();
  InitVideo();
  ChoosePalette(false);
  gPrompts = PromptState{};
  for (unsigned char c : typed) HeadlessPushKey(c);
  for (int i = 0; i < 10; i++) HeadlessPushKey(13);  // enough Enters for every prompt number
  ExpandPrompts(command);
  return 0;
}
