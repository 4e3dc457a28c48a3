// The demo's entry: everything happens in the shell.
#include "shell/demo.h"

int main(int argc, char** argv) { return run_demo(argc, argv); }
