// MENUQX, the menu program.
#include "menu/startup.h"

int main(int argc, char** argv) { RunMenuProgram(argc, argv); }
