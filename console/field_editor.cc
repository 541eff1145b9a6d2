// The single-line field editor.
#include "console/field_editor.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

// Insert mode is on at the start. Both members outlive a call, so a mode switched in one field
// still holds in the next.
EditorState gEditor = {true, ""};

namespace {

// The per-call state of the editor.
struct Field {
  int maxLength;
  // The rightmost cursor position, at least 1 even when maxLength is 0.
  int maxPos;
  int pos;
  int first;
  // True until a key is accepted. While it is, a typed character replaces the whole text unless
  // EDIT_KEEP_TEXT is set.
  bool fresh;
  // True once a character was stored at maxPos without a beep, so that the next one stored there
  // beeps.
  bool warned;
  bool drawn;
};

// The place just after the last non-blank character, at most maxPos.
int EndPosition(const std::string& text, int maxPos) {
  size_t end = text.find_last_not_of(' ');
  int length = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
  return length < maxPos ? length + 1 : length;
}

// True when key is one of the exit keys of the list.
bool IsExitKey(int key, const std::string& exitKeys) {
  if (key > 255) {
    for (size_t i = 0; i + 1 < exitKeys.size(); i++)
      if (exitKeys[i] == '\0' && static_cast<unsigned char>(exitKeys[i + 1]) == key - 255) return true;
    return false;
  }
  size_t at = exitKeys.find(static_cast<char>(key));
  if (at == std::string::npos) return false;
  // A match right after a NUL is the scan code of an extended key. Down is listed as NUL and 80,
  // which is also 'P', so typing 'P' must not end the edit.
  return at == 0 || exitKeys[at - 1] != '\0';
}

// The other-case twin of a letter, for the filter.
int Twin(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
  return key;
}

// True when a typed character may go into the text.
bool Taken(const Field& f, const std::string& text) {
  if (f.fresh) return true;
  if (f.pos > f.maxLength) return false;
  return static_cast<int>(text.size()) < f.maxLength || !gEditor.insertMode || (!text.empty() && text.back() == ' ');
}

// Stores a typed character that passed the filter.
void Store(Field& f, std::string& text, char ch, int options) {
  if (f.fresh && !(options & EDIT_KEEP_TEXT)) {
    text.clear();
    f.pos = 1;
    f.first = 1;
  }
  size_t at = std::min(static_cast<size_t>(f.pos - 1), text.size());
  // Overwriting skips the character under the cursor. The min calls keep substr in range when the
  // cursor is past the text, where ch is appended.
  size_t rest = gEditor.insertMode ? at : std::min(at + 1, text.size());
  text = text.substr(0, at) + ch + text.substr(rest);
  if (static_cast<int>(text.size()) > f.maxLength) text.resize(static_cast<size_t>(f.maxLength));
  if (f.pos < f.maxPos) {
    f.pos++;
  } else if (f.warned) {
    Beep();
  } else {
    f.warned = true;
  }
}

// Deletes the character at a position, if there is one.
void DeleteAt(std::string& text, int pos) {
  if (pos >= 1 && pos <= static_cast<int>(text.size())) text.erase(static_cast<size_t>(pos - 1), 1);
}

// Applies one key by the first matching row of the key table.
void HandleKey(Field& f, int key, bool isExit, const std::string& allowed, int options, std::string& text) {
  int length = static_cast<int>(text.size());
  bool clearsFresh = true;
  if (isExit) {
  } else if (key == KEY_INSERT) {
    gEditor.insertMode = !gEditor.insertMode;
  } else if (key == KEY_LEFT && f.pos > 1) {
    f.pos--;
  } else if (key == KEY_BACKTAB && f.pos > 1) {
    f.pos = std::max(1, f.pos - 5);
  } else if (key == KEY_RIGHT && f.pos <= length && f.pos < f.maxPos) {
    f.pos++;
  } else if (key == KEY_TAB && f.pos <= length && f.pos < f.maxPos) {
    f.pos = std::min(std::min(f.pos + 5, length + 1), f.maxPos);
  } else if (key == KEY_BACKSPACE && f.pos > 1) {
    f.pos--;
    DeleteAt(text, f.pos);
    if (f.first > 1) f.first--;
  } else if (key == KEY_DELETE) {
    DeleteAt(text, f.pos);
    if (f.pos == f.maxPos) f.warned = false;
  } else if (key >= 32 && key <= 254 && Taken(f, text)) {
    if (allowed.empty() || allowed.find(static_cast<char>(key)) != std::string::npos ||
        allowed.find(static_cast<char>(Twin(key))) != std::string::npos) {
      Store(f, text, static_cast<char>(key), options);
    } else {
      Beep();
      clearsFresh = false;
    }
  } else if (key == KEY_CTRL_Y) {
    text.clear();
    f.pos = 1;
  } else if (key == KEY_HOME) {
    f.pos = 1;
  } else if (key == KEY_END) {
    f.pos = EndPosition(text, f.maxPos);
  } else if (key == KEY_TAB || key == KEY_BACKTAB) {
  } else {
    Beep();
    clearsFresh = false;
  }
  if (clearsFresh) f.fresh = false;
}

// Scrolls the field to the cursor, places the cursor and writes the visible
// slice when it differs from the slice last written.
void Redraw(Field& f, const std::string& text, int width, int row, int column, int attribute) {
  while (f.pos - f.first + 1 > width) f.first++;
  while (f.pos < f.first) f.first--;
  int start = gScreen.videoMode < 7 ? 6 : 12;
  int end = gScreen.videoMode < 7 ? 7 : 13;
  if (!gEditor.insertMode) start = 0;
  PlaceCursor(row, column + f.pos - f.first, 1, start, end);
  std::string slice = static_cast<size_t>(f.first - 1) < text.size()
                          ? text.substr(static_cast<size_t>(f.first - 1), static_cast<size_t>(width))
                          : "";
  slice.resize(static_cast<size_t>(width), ' ');
  if (!f.drawn || slice != gEditor.lastSlice) {
    RestoreBlock(row, column, 1, width, slice, std::string(static_cast<size_t>(width), static_cast<char>(attribute)));
    gEditor.lastSlice = slice;
  }
  f.drawn = true;
}

}  // namespace

void EditField(int maxLength, int width, const std::string& allowed, int row, int column, int attribute,
               const std::string& exitKeys, int options, std::string& text, bool& changed, int& exitKey) {
  if (maxLength < 0) maxLength = 0;
  if (width < 1) width = 1;
  if (static_cast<int>(text.size()) > maxLength) text.resize(static_cast<size_t>(maxLength));
  const std::string initial = text;
  Field f;
  f.maxLength = maxLength;
  f.maxPos = (options & EDIT_PAST_END) ? maxLength + 1 : maxLength;
  if (f.maxPos < 1) f.maxPos = 1;
  f.pos = EndPosition(text, f.maxPos);
  f.first = width >= f.pos ? 1 : f.pos - width + 1;
  exitKey = 0;
  f.warned = f.pos <= maxLength;
  f.drawn = false;
  f.fresh = true;
  while (exitKey == 0) {
    bool drawnOver = false;
    int key = KeyCode(ReadKeyWatched(&drawnOver));
    if (drawnOver) f.drawn = false;        // the cursor goes back into the field
    if (key == KEY_MOUSE) key = KEY_NONE;  // a field takes no clicks, and does not beep at them
    bool isExit = key != KEY_NONE && IsExitKey(key, exitKeys);
    if (isExit) exitKey = key;
    if (f.pos < f.maxPos) f.warned = false;
    if (key != KEY_NONE) HandleKey(f, key, isExit, allowed, options, text);
    if (!f.drawn || key != KEY_NONE) Redraw(f, text, width, row, column, attribute);
    if (key == KEY_NONE) WaitForKeyOrDue();
  }
  changed = text != initial;
  PlaceCursor(-1, -1, 0, -1, -1);
}
