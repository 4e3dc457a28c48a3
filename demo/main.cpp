// The demo's entry: everything happens in its platform layer.
#include "demo/demo.h"

#if DEMO_OWN_ENTRY

#include <cstdlib>

// The tiny build links no start files. The unpacker (tools/pack/stub.S)
// enters here as the dynamic loader left it, which has brought the C library
// up already: the argument count at the stack pointer, the arguments and the
// environment above it, and the loader's clean-up (the shared libraries'
// destructors) in rdx, which exit() then runs as for any program; and in rbx
// the loader's list of the libraries, where the imports are looked up.
// Nothing else of the start files is needed: the demo has no static
// initialisers (the packer refuses a program with any).
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso_handle);

namespace {

void run_loader_fini(void* fini) { reinterpret_cast<void (*)()>(fini)(); }

}  // namespace

// Used: only the entry below calls it, from assembly.
extern "C" [[noreturn, gnu::used]] void start_demo(long* stack, void (*loader_fini)()) {
  if (loader_fini) __cxa_atexit(run_loader_fini, reinterpret_cast<void*>(loader_fini), nullptr);
  std::exit(run_demo(static_cast<int>(stack[0]), reinterpret_cast<char**>(stack + 1)));
}

// The demo's calls into the shared libraries are linked first, and the
// libraries' variables that it uses copied (tools/pack/imports.h), the stack
// and the loader's clean-up kept on the stack meanwhile.
asm(".pushsection .text.entry, \"ax\"\n"
    ".globl _start\n"
    ".weak tiny_copy_variables\n"
    "_start:\n"
    "  mov %rsp, %rdi\n"
    "  push %rdx\n"
    "  push %rdi\n"
    "  call resolve_imports\n"
    "  call tiny_copy_variables\n"
    "  pop %rdi\n"
    "  pop %rsi\n"
    "  and $-16, %rsp\n"
    "  call start_demo\n"
    ".popsection\n");

#else

int main(int argc, char** argv) { return run_demo(argc, argv); }

#endif
