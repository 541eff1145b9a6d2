// Prompt expansion with the answers typed as keys on the headless terminal,
// for the fuzz targets that read a command line and what the user types.
#pragma once

#include <string>

#include "console/screen.h"
#include "console/terminal.h"
#include "menu/palette.h"
#include "menu/screen/prompts.h"
#include "tests/harness/headless_terminal.h"

// Expands COMMAND's prompt markers, each answer read from TYPED; every
// prompt after the typed keys gets an empty answer.
inline std::string ExpandTyped(const std::string& command, const std::string& typed) {
  StartHeadless(true);
  ResetScreen();
  InitVideo();
  ChoosePalette(false);
  gPrompts = PromptState{};
  for (unsigned char c : typed) HeadlessPushKey(c);
  // Then, for every prompt number, the field emptied and Enter: an answer
  // the prompt refused (one naming a hand-off file) is typed again.
  for (int i = 0; i < 10; i++) {
    for (int k = 0; k < 90; k++) HeadlessPushKey(8);
    HeadlessPushKey(13);
  }
  return ExpandPrompts(command);
}
