// Prompt markers in the commands of a menu script.
#include "script/prompt_marker.h"

// Reads the prompt marker at a given @ and tells whether a command holds an @ past its start; on
// success, restStart is where the text after the marker begins.
bool ReadPromptMarker(const std::string& line, size_t at, PromptMarker* marker) {
  size_t i = at + 1;
  if (i >= line.size()) return false;
  if (line[i] >= '1' && line[i] <= '9') {
    marker->number = line[i] - '0';
    i++;
  } else if (line[i] == '"') {
    // The number may be left out: @"File" reads as @1"File".
    marker->number = 1;
  } else {
    return false;
  }
  while (i < line.size() && line[i] == ' ') i++;
  marker->promptText.clear();
  marker->closed = true;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    if (close == std::string::npos) {
      marker->promptText = line.substr(i + 1);
      marker->closed = false;
      marker->restStart = line.size();
    } else {
      marker->promptText = line.substr(i + 1, close - i - 1);
      marker->restStart = close + 1;
    }
  } else {
    marker->restStart = i;  // the blanks skipped belong to the marker
  }
  return true;
}

// Only the first @ decides: "@echo @1" gives false because that one has index 0.
bool AsksForValues(const std::string& command) {
  size_t at = command.find('@');
  return at != std::string::npos && at >= 1;
}
