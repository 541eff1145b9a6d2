// The single-line field editor that takes every typed value but passwords.
#pragma once

#include <cstdint>
#include <string>

// Option bits of EditField.
constexpr int EDIT_KEEP_TEXT = 1;  // the first character typed goes into the text
constexpr int EDIT_PAST_END = 2;   // the cursor may stand just past a full text

// Editor state that outlives one call.
struct EditorState {
  bool insertMode;        // insert or overwrite, for every field of the run
  std::string lastSlice;  // the visible slice last written
};

extern EditorState gEditor;

// Edits text in a field on the screen until one of exitKeys is pressed; sets
// changed and the exit key. exitKeys holds ordinary keys as one character and
// extended keys as NUL and the scan code.
void EditField(int maxLength, int width, const std::string& allowed, int row, int column, int attribute,
               const std::string& exitKeys, int options, std::string& text, bool& changed, int& exitKey);
