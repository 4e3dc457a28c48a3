// The packer: 8k624-pack STUB PROGRAM OUTPUT
//         and 8k624-pack --imports PROGRAM PREFIX (tools/pack/imports.h)
//         and 8k624-pack --coded-size PROGRAM CHOICE (tools/pack/order.py)
//         and 8k624-pack --choice STUB PACKED
//
// Packs PROGRAM (an ELF executable of one segment, linked by image.ld)
// behind STUB (the unpacker built from stub.S and stub.ld, a flat file whose
// one loadable segment spans it) into OUTPUT. Of PROGRAM only its segment's
// bytes are kept, the image that the unpacker decodes in place, and its
// code's relative addresses become absolute ones; behind the opcode table of the instruction roles
// (tools/pack/model.h) it is coded with the models that code it smallest,
// the packer checks that the decoder of model.h gives it back, and writes
//   stub | the model set (settings_of) | coded size: table and program
//   (2 bytes, little-endian) | coded bytes
// with the stub's one loadable segment grown over all of it. The opcodes
// whose [rip + offset] operands it made absolute are marked in the table.
//
// --coded-size prints only the size PROGRAM codes to under CHOICE, the
// models and opcodes as a pack prints them ("rate 7, contexts 00+0 01+1;
// opcodes 8b ff": each context's mask of bytes before, +1 with the opcode),
// without searching: what a change of the program's layout alone saves.
//
// --choice prints the choice that PACKED, packed behind STUB, was coded
// under, read back from its header and its decoded opcode table.
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/pack/imports.h"
#include "tools/pack/model.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out) && chmod(path, 0755) == 0;
}

bool is_elf(const Bytes& file) {
  return file.size() >= sizeof(Elf64_Ehdr) && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0 &&
         file[EI_CLASS] == ELFCLASS64;
}

// Where the program's code lies in the file: from the first executable
// section to the end of the last.
bool code_range(const Bytes& elf, uint32_t& begin, uint32_t& end) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  begin = UINT32_MAX;
  end = 0;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    const std::size_t at = header.e_shoff + i * sizeof section;
    if (at + sizeof section > elf.size()) return false;
    std::memcpy(&section, elf.data() + at, sizeof section);
    if (!(section.sh_flags & SHF_EXECINSTR) || section.sh_type != SHT_PROGBITS) continue;
    begin = std::min<uint32_t>(begin, static_cast<uint32_t>(section.sh_offset));
    end = std::max<uint32_t>(end, static_cast<uint32_t>(section.sh_offset + section.sh_size));
  }
  return begin < end;
}

// The demo's image, as the unpacker decodes it in place: the one loadable
// segment of the program (tools/pack/image.ld), whose entry is its first
// byte, and the zeroed memory that follows it in the segment.
struct Image {
  Bytes bytes;
  uint64_t address = 0, memory_size = 0, file_offset = 0;
};

bool load_image(const Bytes& elf, Image& image) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  int loads = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + std::size_t{static_cast<unsigned>(i)} * header.e_phentsize;
    if (at + sizeof segment > elf.size()) return false;
    std::memcpy(&segment, elf.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    if (++loads > 1 || segment.p_offset + segment.p_filesz > elf.size() || segment.p_memsz < segment.p_filesz)
      return false;
    image.bytes.assign(elf.begin() + static_cast<std::ptrdiff_t>(segment.p_offset),
                       elf.begin() + static_cast<std::ptrdiff_t>(segment.p_offset + segment.p_filesz));
    image.address = segment.p_vaddr;
    image.memory_size = segment.p_memsz;
    image.file_offset = segment.p_offset;
  }
  return loads == 1 && header.e_entry == image.address;
}

// The opcodes whose operand addressed relative to the next instruction
// (ModRM mod 0, r/m 5: [rip + offset]) is made absolute, one bit each; the
// packer picks those that pay, since elsewhere the same two bytes are data.
using Opcodes = std::array<uint8_t, 32>;

bool has_opcode(const Opcodes& opcodes, uint8_t byte) { return opcodes[byte / 8] >> (byte % 8) & 1; }

// Where the offset of an address relative to the next instruction starts in
// the instruction at `at`, or 0: a call or jump (e8, e9), a conditional jump
// (0f 80 .. 0f 8f), or one of `opcodes` with a [rip + offset] operand.
std::size_t relative_offset_at(const Bytes& code, std::size_t at, const Opcodes& opcodes) {
  const uint8_t op = code[at], next = code[at + 1];
  if (op == 0xE8 || op == 0xE9) return at + 1;
  if (op == 0x0F && (next & 0xF0) == 0x80) return at + 2;
  if (has_opcode(opcodes, op) && (next & 0xC7) == 0x05) return at + 2;
  return 0;
}

// Addresses made absolute: an offset from the end of its 4 bytes becomes its
// target's position in the file, which repeats wherever the same function or
// variable is used and so codes far better. The stub undoes it with `sign`
// -1; both scan the same bytes, as only the offsets change and the scan steps
// over them.
void addresses_to_absolute(Bytes& program, const Opcodes& opcodes, int sign) {
  for (std::size_t i = 0; i + 6 <= program.size(); ++i) {
    const std::size_t at = relative_offset_at(program, i, opcodes);
    if (!at) continue;
    uint32_t offset;
    std::memcpy(&offset, &program[at], 4);
    offset += static_cast<uint32_t>(sign) * static_cast<uint32_t>(at + 4);
    std::memcpy(&program[at], &offset, 4);
    i = at + 3;
  }
}

// The functions that the program imports and the variables that it copies
// from the libraries, from its dynamic symbol table.
bool dynamic_symbols(const Bytes& elf, std::vector<std::string>& functions, std::vector<std::string>& variables) {
  if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
      elf[EI_CLASS] != ELFCLASS64)
    return false;
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  const auto section = [&](std::size_t i) {
    Elf64_Shdr entry{};
    const std::size_t at = header.e_shoff + i * sizeof entry;
    if (at + sizeof entry <= elf.size()) std::memcpy(&entry, elf.data() + at, sizeof entry);
    return entry;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    if (symbols.sh_offset + symbols.sh_size > elf.size() || strings.sh_offset + strings.sh_size > elf.size())
      return false;
    for (std::size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, elf.data() + at, sizeof symbol);
      if (symbol.st_name >= strings.sh_size) continue;
      const char* name = reinterpret_cast<const char*>(elf.data() + strings.sh_offset + symbol.st_name);
      const std::string text(name, strnlen(name, strings.sh_size - symbol.st_name));
      if (symbol.st_shndx == SHN_UNDEF && ELF64_ST_TYPE(symbol.st_info) == STT_FUNC) functions.push_back(text);
      if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(symbol.st_info) == STT_OBJECT) variables.push_back(text);
    }
    return true;
  }
  return false;
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The files of imports.h: PREFIX.ld, a linker script that gives each
// function, then each variable that the program copies from the libraries,
// its hash with the top bit set as its value, and exports nothing; and
// PREFIX.cpp, the program's own copies of the variables, which
// tiny_copy_variables() fills from the addresses that resolve_imports()
// leaves in their slots.
int write_imports(const char* program_path, const std::string& prefix) {
  std::vector<std::string> functions, variables;
  if (!dynamic_symbols(read_file(program_path), functions, variables) || functions.empty()) {
    std::fprintf(stderr, "8k624-pack: can't read the imports of %s\n", program_path);
    return 1;
  }
  const std::string written = "Written by 8k624-pack --imports: see tools/pack/imports.h.";
  std::string script = "/* " + written + " */\n";
  std::string table = "// " + written + "\n#include <cstdio>\n#include <cstring>\n\n";
  std::string copies = "extern \"C\" [[gnu::used]] void tiny_copy_variables() {\n  const void* address;\n";
  const auto slot_value = [](const std::string& name) {
    char value[24];
    std::snprintf(value, sizeof value, "0x80000000%08X", static_cast<unsigned>(pack::import_hash(name.c_str())));
    return std::string(value);
  };
  for (const std::string& name : functions) script += "HIDDEN(" + name + " = " + slot_value(name) + ");\n";
  for (const std::string& name : variables) {
    script += "HIDDEN(tiny_variable_" + name + " = " + slot_value(name) + ");\n";
    copies += "  asm(\"movq tiny_variable_" + name + "@GOTPCREL(%%rip), %0\" : \"=r\"(address));\n"
              "  std::memcpy(&" + name + ", address, sizeof " + name + ");\n";
  }
  script += "HIDDEN(tiny_import_slot = 0x8000000000000000);\n";
  script += "VERSION { { local: *; }; }\n";
  for (const std::string& name : variables) table += "decltype(" + name + ") " + name + "{};\n";
  table += "\n" + copies + "}\n";
  if (!write_text(prefix + ".ld", script) || !write_text(prefix + ".cpp", table)) {
    std::fprintf(stderr, "8k624-pack: can't write %s.ld and %s.cpp\n", prefix.c_str(), prefix.c_str());
    return 1;
  }
  return 0;
}

// Whether the program has initialisers to be run, in its dynamic section
// or in a section of them: the tiny demo's own entry runs none, so such a
// program would start wrong.
bool has_initialisers(const Bytes& elf) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    const std::size_t at = header.e_shoff + i * sizeof section;
    if (at + sizeof section > elf.size()) break;
    std::memcpy(&section, elf.data() + at, sizeof section);
    if ((section.sh_type == SHT_INIT_ARRAY || section.sh_type == SHT_PREINIT_ARRAY) && section.sh_size) return true;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, elf.data() + header.e_phoff + std::size_t{static_cast<unsigned>(i)} * header.e_phentsize,
                sizeof segment);
    if (segment.p_type != PT_DYNAMIC) continue;
    for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, elf.data() + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_INIT || entry.d_tag == DT_INIT_ARRAY || entry.d_tag == DT_PREINIT_ARRAY)
        return true;
    }
  }
  return false;
}

// The predictor's memory, as the stub lays it out in its own.
struct Tables {
  std::vector<uint8_t> slots = std::vector<uint8_t>(pack::TABLE_SLOTS);
  std::vector<int16_t> slot_inputs = std::vector<int16_t>(256);
  std::vector<int32_t> weights = std::vector<int32_t>(pack::WEIGHT_SETS * pack::SET_SIZE);

  pack::Predictor fresh(const pack::ModelSet& models) {
    std::fill(slots.begin(), slots.end(), 0);
    pack::Predictor p{&models, slots.data(), slot_inputs.data(), weights.data(), {}, {}, {}, 0,
                      nullptr, nullptr, {}};
    pack::init_slot_inputs(p);
    pack::init_weights(p);
    return p;
  }
};

// Codes `data` with `models`; only the size when `out` is null. A carry
// out of the interval's low end goes into the bytes already out; the last
// byte out is the one that tells the interval apart with zeros after it,
// which is what the decoder reads past the coded bytes, and so are any zero
// bytes before it, which are left out. The first 4 bytes, which the decoder
// reads at once, are stored little-endian.
std::size_t encode(const Bytes& data, const pack::ModelSet& models, Tables& tables, Bytes* out) {
  Bytes history(pack::HISTORY, 0);
  history.insert(history.end(), data.begin(), data.end());
  pack::Predictor p = tables.fresh(models);
  uint64_t low = 0;
  uint32_t width = pack::WHOLE_INTERVAL;
  Bytes coded;
  const auto shift_out = [&coded, &low] {
    if (low >> 32)
      for (std::size_t i = coded.size(); i-- > 0 && ++coded[i] == 0;) {
      }
    coded.push_back(static_cast<uint8_t>(low >> 24));
    low = low << 8 & 0xFFFFFFFFu;
  };
  for (std::size_t at = 0; at < data.size(); ++at) {
    const uint8_t* next = history.data() + pack::HISTORY + at;
    pack::begin_byte(p, next, static_cast<uint32_t>(at));
    uint32_t partial = 1;
    for (int b = 7; b >= 0; --b) {
      const int bit = *next >> b & 1;
      const uint32_t mid = pack::split(width, pack::predict(p, partial, b));
      if (!bit) low += uint64_t{mid} + 1;
      width = pack::part(width, mid, bit);
      pack::update(p, bit);
      partial = partial * 2 + static_cast<uint32_t>(bit);
      for (; width < pack::NARROWEST; width <<= 8) shift_out();
    }
  }
  low = (low + pack::NARROWEST - 1) & ~uint64_t{pack::NARROWEST - 1};
  shift_out();
  while (coded.size() > 4 && coded.back() == 0) coded.pop_back();
  std::reverse(coded.begin(), coded.begin() + 4);
  if (out) *out = coded;
  return coded.size();
}

// The decoder, step for step as the stub runs it, to check the packed bytes;
// past the coded bytes it reads zeros.
Bytes decode(const Bytes& coded, std::size_t size, const pack::ModelSet& models, Tables& tables) {
  std::size_t read = 0;
  const auto next_coded = [&coded, &read]() -> uint8_t { return read < coded.size() ? coded[read++] : 0; };
  Bytes out(pack::HISTORY + size, 0);
  pack::Predictor p = tables.fresh(models);
  uint32_t width = pack::WHOLE_INTERVAL, code = 0;
  for (int i = 0; i < 4; ++i) code |= uint32_t{next_coded()} << 8 * i;
  for (std::size_t at = 0; at < size; ++at) {
    uint8_t* next = out.data() + pack::HISTORY + at;
    pack::begin_byte(p, next, static_cast<uint32_t>(at));
    uint32_t partial = 1;
    for (int b = 7; b >= 0; --b) {
      const uint32_t mid = pack::split(width, pack::predict(p, partial, b));
      const int bit = code <= mid;
      if (!bit) code -= mid + 1;
      width = pack::part(width, mid, bit);
      pack::update(p, bit);
      partial = partial * 2 + static_cast<uint32_t>(bit);
      for (; width < pack::NARROWEST; width <<= 8) code = code << 8 | next_coded();
    }
    *next = static_cast<uint8_t>(partial);
  }
  out.erase(out.begin(), out.begin() + pack::HISTORY);
  return out;
}

// Runs job(tables, i) for every i below n on as many threads as the machine
// has (up to 8), each with tables of its own.
template <typename Job>
void for_each_on_threads(std::size_t n, const Job& job) {
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      Tables tables;
      for (std::size_t i; (i = next++) < n;) job(tables, i);
    });
  for (std::thread& worker : workers) worker.join();
}

// The coded sizes of `data` under each of `trials`.
std::vector<std::size_t> coded_sizes(const Bytes& data, const std::vector<pack::ModelSet>& trials) {
  std::vector<std::size_t> sizes(trials.size());
  for_each_on_threads(trials.size(), [&](Tables& tables, std::size_t i) {
    sizes[i] = encode(data, trials[i], tables, nullptr);
  });
  return sizes;
}

// The first of the smallest, so that the choice does not depend on threads.
std::size_t smallest(const std::vector<std::size_t>& sizes) {
  return static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
}

std::vector<pack::ModelSet> with_each_rate(const pack::ModelSet& models) {
  std::vector<pack::ModelSet> trials;
  for (int rate = 1; rate < 24; ++rate) {
    trials.push_back(models);
    trials.back().rate = static_cast<uint8_t>(rate);
  }
  return trials;
}

// Greedy: start from the order-0 model, then add, one at a time, the context
// and rate that shrink the output most, and stop when none does (unless
// `fill`: then the context that grows it least) or at `most` models; each
// round also tries new rates for the models already in. The contexts tried:
// any of the eight bytes before, without the opcode or with it.
pack::ModelSet find_models(const Bytes& data, const pack::ModelSet& start, int most, bool fill = false) {
  pack::ModelSet best = start;
  std::size_t best_size = coded_sizes(data, {best})[0];
  for (;;) {
    std::vector<pack::ModelSet> trials = with_each_rate(best);
    const auto first_added = static_cast<std::ptrdiff_t>(trials.size());
    const auto add = [&](int mask, bool with_opcode) {
      if (best.count == most) return;
      pack::ModelSet trial = best;
      trial.masks[trial.count] = static_cast<uint8_t>(mask);
      trial.hold_opcode(trial.count, with_opcode);
      ++trial.count;
      trials.push_back(trial);
    };
    for (int mask = 1; mask < 256; ++mask) add(mask, false);
    for (int mask = 0; mask < 256; ++mask) add(mask, true);
    std::vector<std::size_t> sizes = coded_sizes(data, trials);
    std::size_t pick = smallest(sizes);
    if (sizes[pick] >= best_size) {
      if (!fill || best.count == most) return best;
      pick = static_cast<std::size_t>(std::min_element(sizes.begin() + first_added, sizes.end()) - sizes.begin());
    }
    best = trials[pick];
    best_size = sizes[pick];
    const std::vector<pack::ModelSet> rates = with_each_rate(best);
    sizes = coded_sizes(data, rates);
    pick = smallest(sizes);
    if (sizes[pick] < best_size) best = rates[pick], best_size = sizes[pick];
  }
}

// The sets one step from `models`: one model's mask with a bit flipped, the
// opcode added to its context or taken out, or the model dropped; and the
// same models with each rate.
std::vector<pack::ModelSet> neighbours(const pack::ModelSet& models) {
  std::vector<pack::ModelSet> trials = with_each_rate(models);
  for (int i = 0; i < models.count; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      trials.push_back(models);
      trials.back().masks[i] ^= static_cast<uint8_t>(1 << bit);
    }
    trials.push_back(models);
    trials.back().hold_opcode(i, !models.holds_opcode(i));
    if (models.count == 1) continue;
    pack::ModelSet dropped = models;
    for (int j = i; j + 1 < models.count; ++j) {
      dropped.masks[j] = models.masks[j + 1];
      dropped.hold_opcode(j, models.holds_opcode(j + 1));
    }
    --dropped.count;
    dropped.masks[dropped.count] = 0;
    dropped.hold_opcode(dropped.count, false);
    trials.push_back(dropped);
  }
  return trials;
}

// The greedy search, then steps to the best neighbour while one codes
// smaller, a set with a model dropped filled up again by the greedy search
// (models that the greedy search picked early are often worth less once the
// later ones are in: 12 bytes fewer when measured). The set has all
// MAX_MODELS models, which the unpacker runs: one more codes smaller, or
// costs little, in any program big enough to pack.
pack::ModelSet find_and_improve_models(const Bytes& data, const pack::ModelSet& start) {
  pack::ModelSet best = find_models(data, start, pack::MAX_MODELS, true);
  std::size_t best_size = coded_sizes(data, {best})[0];
  for (;;) {
    const std::vector<pack::ModelSet> trials = neighbours(best);
    const std::vector<std::size_t> sizes = coded_sizes(data, trials);
    const std::size_t pick = smallest(sizes);
    if (sizes[pick] >= best_size) return best;
    pack::ModelSet next = trials[pick];
    if (next.count < pack::MAX_MODELS) next = find_models(data, next, pack::MAX_MODELS, true);
    const std::size_t next_size = coded_sizes(data, {next})[0];
    if (next_size >= best_size) return best;
    best = next;
    best_size = next_size;
  }
}

// What is coded: the opcode table, its ABSOLUTE bits set for calls, jumps and
// `opcodes`, then the program with its addresses made absolute.
Bytes coded_stream(const Bytes& program, const Opcodes& opcodes) {
  Bytes stream(pack::OPCODE_TABLE_SIZE);
  for (int op = 0; op < pack::OPCODE_TABLE_SIZE; ++op) {
    const bool absolute = op == 0xE8 || op == 0xE9 || has_opcode(opcodes, static_cast<uint8_t>(op));
    stream[op] = static_cast<uint8_t>(pack::opcode_info(op) | (absolute ? pack::ABSOLUTE : 0));
  }
  Bytes absolute = program;
  addresses_to_absolute(absolute, opcodes, 1);
  stream.insert(stream.end(), absolute.begin(), absolute.end());
  return stream;
}

void add_opcode(Opcodes& opcodes, int op) { opcodes[op / 8] |= static_cast<uint8_t>(1 << (op % 8)); }

// The opcodes to make [rip + offset] absolute after, under `models`, chosen
// greedily among those with a ModRM byte (the unpacker tells a call's offset
// from such an operand by it) that come before such an operand at least
// twice: the one that saves most, one at a time, until none saves more.
Opcodes find_opcodes(const Bytes& program, const pack::ModelSet& models) {
  int uses[256] = {};
  for (std::size_t i = 0; i + 6 <= program.size(); ++i)
    if ((program[i + 1] & 0xC7) == 0x05) ++uses[program[i]];
  std::vector<int> candidates;
  for (int op = 0; op < 256; ++op)
    if (uses[op] >= 2 && (pack::opcode_info(op) & pack::MODRM)) candidates.push_back(op);
  Opcodes chosen{};
  std::size_t best_size = coded_sizes(coded_stream(program, chosen), {models})[0];
  while (!candidates.empty()) {
    std::vector<std::size_t> sizes(candidates.size());
    for_each_on_threads(candidates.size(), [&](Tables& tables, std::size_t i) {
      Opcodes trial = chosen;
      add_opcode(trial, candidates[i]);
      sizes[i] = encode(coded_stream(program, trial), models, tables, nullptr);
    });
    const std::size_t pick = smallest(sizes);
    if (sizes[pick] >= best_size) break;
    best_size = sizes[pick];
    add_opcode(chosen, candidates[pick]);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return chosen;
}

// The model set as the unpacker reads it (stub.S, which runs all
// MAX_MODELS of them): the masks, the rate, which models hold the opcode and
// the size of the code, the last two little-endian.
Bytes settings_of(const pack::ModelSet& models) {
  Bytes settings(models.masks, models.masks + pack::MAX_MODELS);
  settings.push_back(models.rate);
  for (const uint16_t value : {models.with_opcode, models.code_size}) {
    settings.push_back(static_cast<uint8_t>(value));
    settings.push_back(static_cast<uint8_t>(value >> 8));
  }
  return settings;
}
inline constexpr std::size_t SETTINGS_SIZE = pack::MAX_MODELS + 1 + 2 + 2;

pack::ModelSet settings_from(const uint8_t* settings) {
  pack::ModelSet models{pack::MAX_MODELS, {}, settings[pack::MAX_MODELS], 0, 0};
  std::copy(settings, settings + pack::MAX_MODELS, models.masks);
  models.with_opcode = static_cast<uint16_t>(settings[pack::MAX_MODELS + 1] | settings[pack::MAX_MODELS + 2] << 8);
  models.code_size = static_cast<uint16_t>(settings[pack::MAX_MODELS + 3] | settings[pack::MAX_MODELS + 4] << 8);
  return models;
}

// The stub with the packed program behind it, its one loadable segment
// (the whole stub) grown over the whole file, then over the decoder's memory
// and the image, which must lie past the file.
bool append_to_stub(Bytes& stub, const pack::ModelSet& models, uint32_t size, const Bytes& coded,
                    const Image& image) {
  Elf64_Ehdr header;
  std::memcpy(&header, stub.data(), sizeof header);
  const std::size_t stub_size = stub.size();
  const Bytes settings = settings_of(models);
  stub.insert(stub.end(), settings.begin(), settings.end());
  for (int i = 0; i < 2; ++i) stub.push_back(static_cast<uint8_t>(size >> (8 * i)));
  stub.insert(stub.end(), coded.begin(), coded.end());
  for (int i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + std::size_t{static_cast<unsigned>(i)} * header.e_phentsize;
    Elf64_Phdr segment;
    if (at + sizeof segment > stub.size()) return false;
    std::memcpy(&segment, stub.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_filesz != stub_size) return false;
    const uint64_t work = image.address - pack::IMAGE_OFFSET;
    if (segment.p_offset != 0 || segment.p_vaddr + stub.size() > work) return false;
    segment.p_filesz = stub.size();
    segment.p_memsz = image.address + image.memory_size - segment.p_vaddr;
    std::memcpy(stub.data() + at, &segment, sizeof segment);
    return true;
  }
  return false;
}

// The models and opcodes of CHOICE, as main prints them; false for any other
// text.
bool parse_choice(const char* choice, pack::ModelSet& models, Opcodes& opcodes) {
  int rate = 0, used = 0;
  if (std::sscanf(choice, "rate %d, contexts%n", &rate, &used) != 1 || used == 0 || rate < 1 || rate > 23)
    return false;
  models.rate = static_cast<uint8_t>(rate);
  const char* at = choice + used;
  unsigned mask = 0, with_opcode = 0;
  while (std::sscanf(at, " %2x+%u%n", &mask, &with_opcode, &used) == 2) {
    if (models.count == pack::MAX_MODELS || mask > 0xFF || with_opcode > 1) return false;
    models.masks[models.count] = static_cast<uint8_t>(mask);
    models.hold_opcode(models.count++, with_opcode);
    at += used;
  }
  used = 0;
  std::sscanf(at, "; opcodes%n", &used);
  if (used == 0) return false;
  at += used;
  unsigned op = 0;
  while (std::sscanf(at, " %2x%n", &op, &used) == 1) {
    add_opcode(opcodes, static_cast<int>(op));
    at += used;
  }
  return models.count > 0 && *at == '\0';
}

// PROGRAM read as the image the unpacker decodes, with where its code ends;
// false, said, if it is not one the packer can code.
bool load_program(const char* path, Image& image, uint32_t& code_end) {
  const Bytes elf = read_file(path);
  uint32_t code_begin = 0;
  if (!is_elf(elf) || !code_range(elf, code_begin, code_end)) {
    std::fprintf(stderr, "8k624-pack: can't read %s as an ELF file\n", path);
    return false;
  }
  if (has_initialisers(elf)) {
    std::fprintf(stderr, "8k624-pack: %s has static initialisers, which the tiny entry would not run\n", path);
    return false;
  }
  if (!load_image(elf, image) || code_begin != image.file_offset ||
      code_end - image.file_offset > image.bytes.size()) {
    std::fprintf(stderr, "8k624-pack: %s is not one segment that starts with its code, at its entry\n", path);
    return false;
  }
  code_end -= static_cast<uint32_t>(image.file_offset);
  // The model set holds the code's size, and the header what is coded, in
  // 16 bits.
  if (image.bytes.size() > 0xFFFF - pack::OPCODE_TABLE_SIZE) {
    std::fprintf(stderr, "8k624-pack: %s is too big to pack (%zu bytes)\n", path, image.bytes.size());
    return false;
  }
  return true;
}

// A choice as --coded-size reads it.
std::string choice_text(const pack::ModelSet& models, const Opcodes& opcodes) {
  std::string text = "rate " + std::to_string(models.rate) + ", contexts";
  char context[16];
  for (int i = 0; i < models.count; ++i) {
    std::snprintf(context, sizeof context, " %02x+%d", models.masks[i], models.holds_opcode(i));
    text += context;
  }
  text += "; opcodes";
  for (int op = 0; op < 256; ++op)
    if (has_opcode(opcodes, static_cast<uint8_t>(op))) {
      std::snprintf(context, sizeof context, " %02x", op);
      text += context;
    }
  return text;
}

// The choice that `packed_path` was coded under: the models from its header,
// the opcodes from the ABSOLUTE bits of its opcode table, decoded.
int print_choice(const char* stub_path, const char* packed_path) {
  const Bytes stub = read_file(stub_path), packed = read_file(packed_path);
  const std::size_t header = stub.size() + SETTINGS_SIZE + 2;
  if (!is_elf(stub) || !is_elf(packed) || packed.size() <= header) {
    std::fprintf(stderr, "8k624-pack: %s is not packed behind %s\n", packed_path, stub_path);
    return 1;
  }
  const pack::ModelSet models = settings_from(packed.data() + stub.size());
  const Bytes coded(packed.begin() + static_cast<std::ptrdiff_t>(header), packed.end());
  Tables tables;
  const Bytes table = decode(coded, pack::OPCODE_TABLE_SIZE, models, tables);
  Opcodes opcodes{};
  for (int op = 0; op < pack::OPCODE_TABLE_SIZE; ++op)
    if ((table[op] & pack::ABSOLUTE) && (table[op] & pack::MODRM)) add_opcode(opcodes, op);
  std::printf("%s\n", choice_text(models, opcodes).c_str());
  return 0;
}

int print_coded_size(const char* path, const char* choice) {
  Image image;
  uint32_t code_end = 0;
  if (!load_program(path, image, code_end)) return 1;
  pack::ModelSet models{0, {0}, 0, 0, static_cast<uint16_t>(code_end)};
  Opcodes opcodes{};
  if (!parse_choice(choice, models, opcodes)) {
    std::fprintf(stderr, "8k624-pack: '%s' is not a choice of models and opcodes as a pack prints it\n", choice);
    return 2;
  }
  Tables tables;
  std::printf("%zu\n", encode(coded_stream(image.bytes, opcodes), models, tables, nullptr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--imports") == 0) return write_imports(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--coded-size") == 0) return print_coded_size(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--choice") == 0) return print_choice(argv[2], argv[3]);
  if (argc != 4) {
    std::fprintf(stderr, "usage: 8k624-pack STUB PROGRAM OUTPUT\n       8k624-pack --imports PROGRAM PREFIX\n"
                         "       8k624-pack --coded-size PROGRAM CHOICE\n       8k624-pack --choice STUB PACKED\n");
    return 2;
  }
  Bytes stub = read_file(argv[1]);
  if (!is_elf(stub)) {
    std::fprintf(stderr, "8k624-pack: can't read %s as an ELF file\n", argv[1]);
    return 1;
  }
  Image image;
  uint32_t code_end = 0;
  if (!load_program(argv[2], image, code_end)) return 1;
  const Bytes& program = image.bytes;
  // Up to 6 models for the calls and jumps made absolute, then the opcodes
  // whose operands to make absolute too under those models, then all the
  // models for the program so transformed, improved by local steps. The
  // opcodes that 6 models pick pack as small as those of a full set (3 bytes
  // smaller when measured), and the search takes half the time.
  constexpr int OPCODE_SEARCH_MODELS = 6;
  const pack::ModelSet start{1, {0}, 6, 0, static_cast<uint16_t>(code_end)};
  const pack::ModelSet first_models =
      find_models(coded_stream(program, Opcodes{}), start, OPCODE_SEARCH_MODELS);
  const Opcodes opcodes = find_opcodes(program, first_models);
  const Bytes transformed = coded_stream(program, opcodes);
  const pack::ModelSet models = find_and_improve_models(transformed, start);
  Tables tables;
  Bytes coded;
  encode(transformed, models, tables, &coded);
  Bytes decoded = decode(coded, transformed.size(), models, tables);
  decoded.erase(decoded.begin(), decoded.begin() + pack::OPCODE_TABLE_SIZE);
  addresses_to_absolute(decoded, opcodes, -1);
  if (decoded != program) {
    std::fprintf(stderr, "8k624-pack: the decoder does not give the program back\n");
    return 1;
  }
  std::printf("8k624-pack: %s\n", choice_text(models, opcodes).c_str());
  const std::size_t stub_size = stub.size();
  if (!append_to_stub(stub, models, static_cast<uint32_t>(transformed.size()), coded, image)) {
    std::fprintf(stderr, "8k624-pack: %s has no segment to grow, or it would reach the demo's image\n", argv[1]);
    return 1;
  }
  std::printf("8k624-pack: %zu bytes: unpacker %zu, models, size and opcodes %zu, %zu coded from %zu\n",
              stub.size(), stub_size, stub.size() - stub_size - coded.size(), coded.size(), program.size());
  if (!write_file(argv[3], stub)) {
    std::fprintf(stderr, "8k624-pack: can't write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
