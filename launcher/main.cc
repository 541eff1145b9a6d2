// menu, the launcher.
#include "common/spawn.h"
#include "launcher/launcher.h"

int main(int argc, char** argv) {
  // Started as the starter of a batch's program: it becomes the program.
  RunAsProgramStarter(argc, argv);
  return LauncherMain(argc, argv);
}
