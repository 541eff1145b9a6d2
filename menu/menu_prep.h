// Preparing a menu when it becomes current: sorting, measuring and the
// header fields.
#pragma once

#include <string>

#include "script/script.h"

// The values of the menu being shown, recomputed when it becomes current.
struct CurrentMenu {
  int currentMenu;
  std::string menuName;
  std::string title;
  int centreRow;
  int centreColumn;
  int optionCount;
  int menuWidth;
};

extern CurrentMenu gMenu;

// Makes a found menu current: its name and the start of its width.
void MakeCurrent(int menu);

// Sorts the options of the current menu by their folded texts, stably.
void SortOptions();

// Counts and measures the current menu; false when it has no options.
bool MeasureMenuOptions();

// Reads the title and position fields of the current menu's header.
void SplitHeader();

// The header fields of one header line.
void SplitHeaderLine(const std::string& headerLine, std::string* title, int* centreRow, int* centreColumn);
