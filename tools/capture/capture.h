// The capture program: renders the show off screen with the demo's own
// preparation and frame step, on a virtual clock, into files.
#pragma once

// The whole program: returns the exit status (0 done or help, 1 failed,
// 2 command line refused).
int run_capture(int argc, char** argv);
