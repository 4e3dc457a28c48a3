// The capture program's entry: everything happens in run_capture.
#include "tools/capture/capture.h"

int main(int argc, char** argv) { return run_capture(argc, argv); }
