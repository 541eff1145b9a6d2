// The header rows and the tiled background of the menu screen.
#pragma once

#include <string>

// The date as shown: a blank, the day with its suffix, the month's name and
// the year (" 5th March 1994").
std::string DateText(int day, int month, int year);

// Clears the screen and draws rows 1 to 4.
void DrawHeader();

// Tiles rows 5 to 25 with the background character.
void DrawBackground();
