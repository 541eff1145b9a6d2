// Terminal input bytes to PC keys.
#include "console/key_decoder.h"

#include "common/codepage.h"
#include "console/keys.h"
#include "console/mouse_report.h"

namespace {

// Sequences every supported terminal may send: xterm (CSI and SS3 forms),
// screen and tmux, and the Linux console.
const KeyTable::Entry kBuiltIn[] = {
    {"\x1b[A", KEY_SCAN_UP},       {"\x1b[B", KEY_SCAN_DOWN},       {"\x1b[C", KEY_SCAN_RIGHT},
    {"\x1b[D", KEY_SCAN_LEFT},     {"\x1bOA", KEY_SCAN_UP},         {"\x1bOB", KEY_SCAN_DOWN},
    {"\x1bOC", KEY_SCAN_RIGHT},    {"\x1bOD", KEY_SCAN_LEFT},       {"\x1b[H", KEY_SCAN_HOME},
    {"\x1b[F", KEY_SCAN_END},      {"\x1bOH", KEY_SCAN_HOME},       {"\x1bOF", KEY_SCAN_END},
    {"\x1b[1~", KEY_SCAN_HOME},    {"\x1b[4~", KEY_SCAN_END},       {"\x1b[7~", KEY_SCAN_HOME},
    {"\x1b[8~", KEY_SCAN_END},     {"\x1b[2~", KEY_SCAN_INSERT},    {"\x1b[3~", KEY_SCAN_DELETE},
    {"\x1b[5~", KEY_SCAN_PAGE_UP}, {"\x1b[6~", KEY_SCAN_PAGE_DOWN}, {"\x1bOP", KEY_SCAN_F1},
    {"\x1bOQ", KEY_SCAN_F2},       {"\x1bOR", KEY_SCAN_F3},         {"\x1bOS", KEY_SCAN_F4},
    {"\x1b[11~", KEY_SCAN_F1},     {"\x1b[12~", KEY_SCAN_F2},       {"\x1b[13~", KEY_SCAN_F3},
    {"\x1b[14~", KEY_SCAN_F4},     {"\x1b[15~", KEY_SCAN_F5},       {"\x1b[17~", KEY_SCAN_F6},
    {"\x1b[18~", KEY_SCAN_F7},     {"\x1b[19~", KEY_SCAN_F8},       {"\x1b[20~", KEY_SCAN_F9},
    {"\x1b[21~", KEY_SCAN_F10},    {"\x1b[23~", KEY_SCAN_F11},      {"\x1b[24~", KEY_SCAN_F12},
    {"\x1b[[A", KEY_SCAN_F1},      {"\x1b[[B", KEY_SCAN_F2},        {"\x1b[[C", KEY_SCAN_F3},
    {"\x1b[[D", KEY_SCAN_F4},      {"\x1b[[E", KEY_SCAN_F5},        {"\x1b[Z", KEY_SCAN_BACKTAB},
};

// Keypad keys in application mode that stand for ordinary characters.
struct KeypadEntry {
  char final;
  char ch;
};
const KeypadEntry kKeypad[] = {{'M', 13},  {'j', '*'}, {'k', '+'}, {'m', '-'}, {'n', '.'}, {'o', '/'},
                               {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
                               {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='}};

// The PC keyboard's rows as Alt sees them: a character, plain or shifted,
// gives the scan code of its key.
struct AltRow {
  const char* plain;
  const char* shifted;
  int firstScanCode;
};
const AltRow kAltRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", KEY_SCAN_ALT_1},
    {"qwertyuiop[]", "QWERTYUIOP{}", KEY_SCAN_ALT_Q},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", KEY_SCAN_ALT_A},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", KEY_SCAN_ALT_BACKSLASH},
    {" ", " ", KEY_SCAN_ALT_SPACE},
};

// The scan code of Alt with a printable character.
int AltScanCode(char ch) {
  for (const AltRow& row : kAltRows) {
    for (int i = 0; row.plain[i] != '\0'; i++)
      if (row.plain[i] == ch || row.shifted[i] == ch) return row.firstScanCode + i;
  }
  return -1;
}

// A sequence longer than this without its final byte is not a sequence.
constexpr size_t kLongestSequence = 32;

// The ReadKey form of an extended key.
std::string Extended(int scanCode) {
  std::string key(1, '\0');
  key += static_cast<char>(scanCode);
  return key;
}

// Looks a complete sequence up in the table; -1 when unknown.
int Lookup(const KeyTable& table, const std::string& sequence) {
  for (int i = 0; i < table.count; i++)
    if (table.entries[i].sequence == sequence) return table.entries[i].scanCode;
  return -1;
}

// True when some table entry starts with the given bytes and is longer.
bool IsPrefix(const KeyTable& table, const char* input, size_t n) {
  for (int i = 0; i < table.count; i++) {
    const std::string& s = table.entries[i].sequence;
    if (s.size() > n && s.compare(0, n, input, n) == 0) return true;
  }
  return false;
}

// The plain key of a modified CSI sequence, so that a key acts the same
// with Shift, Ctrl or Alt in every terminal: xterm's ESC [ 1 ; 5 A and
// ESC [ 3 ; 2 ~, rxvt's Shift+arrows ESC [ a to ESC [ d, and rxvt's
// ESC [ 7 ^, ESC [ 7 $ and ESC [ 7 @ (Ctrl, Shift, both) give ESC [ A,
// ESC [ 3 ~ and ESC [ 7 ~. xterm's modified F1, F2 and F4 (ESC [ 1 ; 5 P)
// give ESC O P; its modified F3 stays unread, since a cursor position
// report that comes late (ESC [ 1 ; 3 R) looks the same.
std::string PlainForm(const std::string& sequence) {
  char final = sequence.back();
  std::string parameters = sequence.substr(2, sequence.size() - 3);
  std::string first = parameters.substr(0, parameters.find(';'));
  if (final == '~' || final == '^' || final == '$' || final == '@') return "\x1b[" + first + "~";
  if (final >= 'a' && final <= 'd' && parameters.empty()) return std::string("\x1b[") + static_cast<char>(final - 32);
  if ((final == 'P' || final == 'Q' || final == 'S') && !parameters.empty()) return std::string("\x1bO") + final;
  return std::string("\x1b[") + final;
}

// Esc and a printable character that came with it: Alt with that key, as a
// terminal sends it. An Esc before any other byte is a key of its own.
DecodeResult AltOrEsc(const char* input) {
  int scan = input[1] >= 0x20 && input[1] <= 0x7E ? AltScanCode(input[1]) : -1;
  if (scan < 0) return {DECODE_KEY, std::string(1, '\x1b'), 1};
  return {DECODE_KEY, Extended(scan), 2};
}

// Decodes a sequence that starts with ESC.
DecodeResult DecodeEscape(const KeyTable& table, const char* input, size_t n, bool final) {
  DecodeResult esc{DECODE_KEY, std::string(1, '\x1b'), 1};
  if (n == 1) return final ? esc : DecodeResult{DECODE_NEED_MORE, "", 0};
  char second = input[1];
  // "ESC [" and "ESC O" begin sequences; alone after the delay they are Alt keys.
  if ((second == '[' || second == 'O') && n == 2) {
    if (final) return AltOrEsc(input);
    return {DECODE_NEED_MORE, "", 0};
  }
  if (StartsMouseReport(input, n)) return DecodeMouseReport(input, n, final);
  if (second == '[') {
    // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E.
    // The Linux console's ESC [ [ X function keys are the one exception.
    size_t i = 2;
    if (i < n && input[i] == '[') {
      if (i + 1 >= n) return final ? esc : DecodeResult{DECODE_NEED_MORE, "", 0};
      std::string sequence(input, i + 2);
      int scan = Lookup(table, sequence);
      if (scan >= 0) return {DECODE_KEY, Extended(scan), i + 2};
      return {DECODE_IGNORED, "", i + 2};
    }
    bool digits = true;
    for (; i < n && input[i] >= 0x30 && input[i] <= 0x3F; i++) digits = digits && input[i] <= '9';
    // rxvt ends its Shift forms with "$" after a number (ESC [ 7 $), which
    // is no intermediate there.
    bool rxvtShift = i < n && i > 2 && digits && input[i] == '$';
    while (!rxvtShift && i < n && input[i] >= 0x20 && input[i] <= 0x2F) i++;
    if (i >= n) {
      if (final || n > kLongestSequence) return esc;
      return {DECODE_NEED_MORE, "", 0};
    }
    unsigned char last = static_cast<unsigned char>(input[i]);
    if (!rxvtShift && (last < 0x40 || last > 0x7E)) return esc;  // not a sequence after all
    std::string sequence(input, i + 1);
    int scan = Lookup(table, sequence);
    if (scan < 0) scan = Lookup(table, PlainForm(sequence));
    if (scan >= 0) return {DECODE_KEY, Extended(scan), i + 1};
    return {DECODE_IGNORED, "", i + 1};
  }
  if (second == 'O') {
    // SS3 with an optional modifier digit (ESC O 5 P).
    size_t i = 2;
    while (i < n && input[i] >= '0' && input[i] <= '9') i++;
    if (i >= n) return final ? esc : DecodeResult{DECODE_NEED_MORE, "", 0};
    char last = input[i];
    int scan = Lookup(table, std::string("\x1bO") + last);
    // rxvt's Ctrl+arrows: ESC O a to ESC O d.
    if (scan < 0 && last >= 'a' && last <= 'd')
      scan = Lookup(table, std::string("\x1bO") + static_cast<char>(last - 32));
    if (scan >= 0) return {DECODE_KEY, Extended(scan), i + 1};
    for (const KeypadEntry& k : kKeypad)
      if (k.final == last) return {DECODE_KEY, std::string(1, k.ch), i + 1};
    return {DECODE_IGNORED, "", i + 1};
  }
  // Esc before a key's sequence: rxvt's Alt with that key (ESC ESC [ A),
  // which acts as the key.
  if (second == '\x1b') {
    if (n == 2) return final ? esc : DecodeResult{DECODE_NEED_MORE, "", 0};
    // A mouse report after Esc is the Esc and then the report: Alt with
    // the mouse is in the report's own button bits.
    if ((input[2] == '[' || input[2] == 'O') && !(n >= 4 && StartsMouseReport(input + 1, n - 1))) {
      DecodeResult inner = DecodeEscape(table, input + 1, n - 1, final);
      if (inner.status == DECODE_NEED_MORE) return inner;
      if (inner.status == DECODE_KEY && inner.length > 2 && inner.key.size() == 2 && inner.key[0] == '\0')
        return {DECODE_KEY, inner.key, inner.length + 1};
    }
    return esc;
  }
  // A sequence from terminfo in another form, or Esc with a key.
  for (size_t length = 2; length <= n && length <= kLongestSequence; length++) {
    int scan = Lookup(table, std::string(input, length));
    if (scan >= 0) return {DECODE_KEY, Extended(scan), length};
  }
  if (!final && IsPrefix(table, input, n)) return {DECODE_NEED_MORE, "", 0};
  return AltOrEsc(input);
}

}  // namespace

void AddKeySequence(KeyTable& table, const std::string& sequence, int scanCode) {
  if (sequence.size() < 2 || sequence[0] != '\x1b') return;
  if (Lookup(table, sequence) >= 0) return;
  if (table.count >= static_cast<int>(sizeof(table.entries) / sizeof(table.entries[0]))) return;
  table.entries[table.count++] = {sequence, scanCode};
}

void InitKeyTable(KeyTable& table, bool utf8) {
  table.count = 0;
  table.utf8 = utf8;
  for (const KeyTable::Entry& entry : kBuiltIn) AddKeySequence(table, entry.sequence, entry.scanCode);
}

DecodeResult DecodeKey(const KeyTable& table, const char* input, size_t n, bool final) {
  if (n == 0) return {DECODE_NEED_MORE, "", 0};
  unsigned char b = static_cast<unsigned char>(input[0]);
  if (b == 0x1b) return DecodeEscape(table, input, n, final);
  if (b == 0x7f || b == 0x08) return {DECODE_KEY, std::string(1, '\x08'), 1};
  if (b == 0) return {DECODE_IGNORED, "", 1};
  if (b < 0x80) return {DECODE_KEY, std::string(1, static_cast<char>(b)), 1};
  char32_t ch;
  size_t length = 1;
  Utf8Status status = DecodeUtf8(input, n, &ch, &length);
  if (table.utf8) {
    if (status == UTF8_NEED_MORE) {
      if (!final) return {DECODE_NEED_MORE, "", 0};
      return {DECODE_IGNORED, "", n};
    }
    if (status == UTF8_INVALID) return {DECODE_IGNORED, "", 1};
  } else if (status == UTF8_NEED_MORE && !final) {
    return {DECODE_NEED_MORE, "", 0};
  } else if (status != UTF8_OK) {
    // Single bytes: what is not UTF-8 is Latin-1. Bytes that are UTF-8 are
    // taken as such, since a terminal that did not answer the question in
    // time is most likely a UTF-8 one: typed text is never changed.
    ch = b;
    length = 1;
  }
  // Only characters outside ASCII map through the table; the PC glyphs of the
  // control codes are not keys. Code 255 reads as no key, as on the PC.
  int code = UnicodeToCp437(ch);
  if (code == 255) return {DECODE_IGNORED, "", length};
  if (code >= 128) return {DECODE_KEY, std::string(1, static_cast<char>(code)), length};
  // A character without a code is one key that cannot be taken.
  return {DECODE_KEY, Extended(KEY_SCAN_UNTAKEN), length};
}
