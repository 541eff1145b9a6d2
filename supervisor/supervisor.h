// The supervisor utility: start, the security gate and the main menu.
#pragma once

// Runs the utility; the exit status.
int SupervisorMain(int argc, char** argv);
