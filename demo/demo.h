// The SDL demo: the show on a real window and audio device.
#pragma once

// The whole program: reads the command line, runs the show, and returns the
// exit status (0 show or help, 1 a failure, 2 a refused command line).
int run_demo(int argc, char** argv);
