// Preparing a menu when it becomes current: sorting, measuring and the
// header fields.
#include "menu/menu_prep.h"

#include <algorithm>

#include "common/text.h"

// Fills gMenu, the shared record of the menu being shown, from the script's entry for it.
// MakeCurrent comes first, since SortOptions, MeasureMenuOptions and SplitHeader find the menu
// through gMenu.currentMenu, and measuring widens the width that MakeCurrent starts. Sorting
// rewrites the script's own options and so lasts, while the fields of gMenu are computed anew.
CurrentMenu gMenu;

void MakeCurrent(int menu) {
  gMenu.currentMenu = menu;
  gMenu.menuName = RequestedName(gScript.menus[static_cast<size_t>(menu)].headerLine);
  gMenu.menuWidth = std::min(static_cast<int>(gMenu.menuName.size()), 78);
}

void SortOptions() {
  Menu& menu = gScript.menus[static_cast<size_t>(gMenu.currentMenu)];
  if (menu.sorted) return;  // the order is the same every time
  std::span<MenuOption> options = OptionsOf(gMenu.currentMenu);
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(options.size());
  // Entry 0 is no option and keeps its place, so the keys start at 1; each key carries the old
  // index, by which the whole option is moved.
  for (size_t i = 1; i < options.size(); i++) keys.emplace_back(UpperCase(std::string(options[i].optionText)), i);
  // Compared as unsigned bytes, a code page letter such as 0x84 sorts after Z instead of before A.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(
        a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  std::vector<MenuOption> sorted;
  sorted.reserve(options.size());
  sorted.push_back(options[0]);
  for (const auto& key : keys) sorted.push_back(options[key.second]);
  std::copy(sorted.begin(), sorted.end(), options.begin());
  menu.sorted = true;
}

bool MeasureMenuOptions() {
  std::span<const MenuOption> options = OptionsOf(gMenu.currentMenu);
  gMenu.optionCount = static_cast<int>(options.size()) - 1;
  for (size_t i = 1; i < options.size(); i++)
    gMenu.menuWidth =
        std::max(gMenu.menuWidth, static_cast<int>(std::min<size_t>(options[i].optionText.size(), 100000)));
  // Wider menus do not fit the screen: their texts are cut to this width.
  gMenu.menuWidth = std::min(gMenu.menuWidth, kWidestMenu);
  return gMenu.optionCount > 0;
}

void SplitHeaderLine(const std::string& h, std::string* title, int* centreRow, int* centreColumn) {
  size_t p = h.find(',');
  *title = p == std::string::npos ? h.substr(std::min<size_t>(1, h.size())) : h.substr(1, p - 1);
  *centreRow = *centreColumn = 0;
  if (p == std::string::npos || p + 1 == h.size()) return;
  std::string accumulator, rowText, columnText;
  for (size_t i = p + 1; i < h.size(); i++) {
    if (h[i] != ',') {
      accumulator += h[i];
    } else if (rowText.empty()) {
      rowText.swap(accumulator);
      accumulator.clear();
    } else if (columnText.empty()) {
      columnText.swap(accumulator);
      accumulator.clear();
    }
  }
  // A single field is the column: "%Tools,12" leaves 12 in the accumulator and gives row 0, column
  // 12. Empty fields do not fill rowText, so "%T,,12,40" gives row 12, column 40.
  if (columnText.empty()) columnText = accumulator;
  *centreRow = NumberValue(rowText);
  *centreColumn = NumberValue(columnText);
}

void SplitHeader() {
  SplitHeaderLine(std::string(gScript.menus[static_cast<size_t>(gMenu.currentMenu)].headerLine), &gMenu.title,
                  &gMenu.centreRow, &gMenu.centreColumn);
}
