// The demo's entry: everything happens in its platform layer.
#include "demo/demo.h"

int main(int argc, char** argv) { return run_demo(argc, argv); }
