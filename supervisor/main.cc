// menusup, the supervisor utility.
#include "supervisor/supervisor.h"

int main(int argc, char** argv) { return SupervisorMain(argc, argv); }
