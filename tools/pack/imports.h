// The tiny demo links its calls into the shared libraries itself, by the
// hash of each function's name: the names, symbol table, versions and
// relocations that the dynamic loader would need take more room than the
// hashes and the code that reads them.
//
// 8k624-pack --imports lists the functions that a first link of the demo
// imports, and the variables (stderr) that it copies from the libraries, and
// writes two files. A linker script makes each function an absolute symbol
// whose value is its hash with the top bit set, so that its slot in the
// global offset table holds that, gives each variable such a slot of its own
// too (tiny_variable_NAME), adds tiny_import_slot (the top bit alone, a hash
// that nothing has), and exports nothing. A C++ file holds the demo's own
// copies of the variables. The demo linked with both calls, before anything
// else, resolve_imports(), which puts into each such slot the address of the
// symbol of that hash in the first library loaded that defines it, as the
// loader's own search would, so that the calls through the slots work from
// then on; then tiny_copy_variables(), which copies each variable from the
// address in its slot.
#pragma once

#include <cstdint>

namespace pack {

// The hash of a function's name as the libraries' GNU hash tables keep it
// for each symbol, with the lowest bit set, as resolve_imports() reads it
// there (that bit marks the last symbol of a bucket).
constexpr uint32_t import_hash(const char* name) {
  uint32_t hash = 5381;
  for (; *name; ++name) hash = hash * 33 + static_cast<uint8_t>(*name);
  return hash | 1;
}

}  // namespace pack
