// The packer: 8k624-pack STUB PROGRAM OUTPUT
//
// Packs PROGRAM (an ELF executable) behind STUB (the unpacker built from
// stub.S and stub.ld, one segment holding its headers and code) into OUTPUT.
// PROGRAM loses what nothing loads at run time (the section headers and
// whatever lies only in sections) and its calls their relative offsets, then
// the packer looks for the models that
// code it smallest, codes it, checks that the decoder of tools/pack/model.h
// gives it back, and writes
//   stub | ModelSet | unpacked size (4 bytes, little-endian) | coded bytes
// with the stub's one loadable segment grown over all of it.
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The ELF file without its section headers and what only they describe: the
// file ends where the last loaded or described byte of a segment ends.
bool strip_sections(Bytes& elf) {
  if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
      elf[EI_CLASS] != ELFCLASS64)
    return false;
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  std::size_t end = header.e_phoff + std::size_t{header.e_phnum} * header.e_phentsize;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + std::size_t{static_cast<unsigned>(i)} * header.e_phentsize;
    if (at + sizeof segment > elf.size()) return false;
    std::memcpy(&segment, elf.data() + at, sizeof segment);
    end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  if (end > elf.size()) return false;
  header.e_shoff = 0;
  header.e_shnum = 0;
  header.e_shstrndx = 0;
  std::memcpy(elf.data(), &header, sizeof header);
  elf.resize(end);
  return true;
}

// Calls made absolute: the offset of a call (e8) or of an indirect call
// through the GOT (ff 15) becomes its target's position in the file, which
// repeats wherever the same function is called and so codes far better. The
// stub undoes it with `sign` -1; both scan the same bytes, as the opcodes stay.
void calls_to_absolute(Bytes& program, int sign) {
  for (std::size_t i = 0; i + 6 <= program.size(); ++i) {
    if (program[i] == 0xFF && program[i + 1] == 0x15)
      ++i;
    else if (program[i] != 0xE8)
      continue;
    uint32_t offset;
    std::memcpy(&offset, &program[i + 1], 4);
    offset += static_cast<uint32_t>(sign) * static_cast<uint32_t>(i + 5);
    std::memcpy(&program[i + 1], &offset, 4);
    i += 4;
  }
}

// The predictor's memory, as the stub lays it out in its own.
// Whether the program's dynamic section asks for initialisers to be run:
// the tiny demo's own entry runs none, so such a program would start wrong.
bool has_initialisers(const Bytes& elf) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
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

struct Tables {
  std::vector<uint16_t> slots = std::vector<uint16_t>(pack::TABLE_SLOTS);
  std::vector<int16_t> stretch = std::vector<int16_t>(4096);
  std::vector<int32_t> weights = std::vector<int32_t>(8 * pack::MAX_MODELS);

  pack::Predictor fresh(const pack::ModelSet& models) {
    std::fill(slots.begin(), slots.end(), 0);
    pack::Predictor p{&models, slots.data(), stretch.data(), weights.data(), {}, {}, {}, 0, nullptr};
    pack::init_stretch(p);
    pack::init_weights(p);
    return p;
  }
};

// Codes `data` with `models`; only the size when `out` is null.
std::size_t encode(const Bytes& data, const pack::ModelSet& models, Tables& tables, Bytes* out) {
  Bytes history(pack::HISTORY, 0);
  history.insert(history.end(), data.begin(), data.end());
  pack::Predictor p = tables.fresh(models);
  pack::Interval range;
  std::size_t size = 0;
  for (std::size_t at = 0; at < data.size(); ++at) {
    const uint8_t* next = history.data() + pack::HISTORY + at;
    pack::begin_byte(p, next);
    uint32_t partial = 1;
    for (int b = 7; b >= 0; --b) {
      const int bit = *next >> b & 1;
      const uint32_t mid = pack::split(range, pack::predict(p, partial, b));
      if (bit)
        range.high = mid;
      else
        range.low = mid + 1;
      pack::update(p, bit);
      partial = partial * 2 + static_cast<uint32_t>(bit);
      while (((range.low ^ range.high) & 0xFF000000u) == 0) {
        if (out) out->push_back(static_cast<uint8_t>(range.high >> 24));
        ++size;
        range.low <<= 8;
        range.high = range.high << 8 | 0xFF;
      }
    }
  }
  // Enough of the interval to tell it apart, and room for the decoder's
  // reads ahead.
  for (int i = 0; i < 4; ++i, ++size)
    if (out) out->push_back(static_cast<uint8_t>(range.low >> (24 - 8 * i)));
  return size;
}

// The decoder, step for step as the stub runs it, to check the packed bytes.
Bytes decode(const uint8_t* coded, std::size_t size, const pack::ModelSet& models, Tables& tables) {
  Bytes out(pack::HISTORY + size, 0);
  pack::Predictor p = tables.fresh(models);
  pack::Interval range;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | *coded++;
  for (std::size_t at = 0; at < size; ++at) {
    uint8_t* next = out.data() + pack::HISTORY + at;
    pack::begin_byte(p, next);
    uint32_t partial = 1;
    for (int b = 7; b >= 0; --b) {
      const uint32_t mid = pack::split(range, pack::predict(p, partial, b));
      const int bit = code <= mid;
      if (bit)
        range.high = mid;
      else
        range.low = mid + 1;
      pack::update(p, bit);
      partial = partial * 2 + static_cast<uint32_t>(bit);
      while (((range.low ^ range.high) & 0xFF000000u) == 0) {
        range.low <<= 8;
        range.high = range.high << 8 | 0xFF;
        code = code << 8 | *coded++;
      }
    }
    *next = static_cast<uint8_t>(partial);
  }
  out.erase(out.begin(), out.begin() + pack::HISTORY);
  return out;
}

// Greedy: start from the order-0 model, then add, one at a time, the mask and
// weight that shrink the output most, and stop when none does; each round
// also tries new weights for the models already in.
pack::ModelSet find_models(const Bytes& data, Tables& tables) {
  pack::ModelSet best{1, {0}, 6};
  std::size_t best_size = encode(data, best, tables, nullptr);
  for (;;) {
    const std::size_t before = best_size;
    pack::ModelSet round_best = best;
    if (best.count < pack::MAX_MODELS) {
      for (int mask = 1; mask < 256; ++mask) {
        pack::ModelSet trial = best;
        trial.masks[trial.count] = static_cast<uint8_t>(mask);
        ++trial.count;
        const std::size_t size = encode(data, trial, tables, nullptr);
        if (size < best_size) best_size = size, round_best = trial;
      }
    }
    best = round_best;
    for (int rate = 1; rate < 24; ++rate) {
      pack::ModelSet trial = best;
      trial.rate = static_cast<uint8_t>(rate);
      const std::size_t size = encode(data, trial, tables, nullptr);
      if (size < best_size) best_size = size, best = trial;
    }
    if (best_size >= before) return best;
  }
}

// The stub with the packed program behind it, its one segment grown over the
// whole file.
bool append_to_stub(Bytes& stub, const pack::ModelSet& models, uint32_t size, const Bytes& coded) {
  Elf64_Ehdr header;
  std::memcpy(&header, stub.data(), sizeof header);
  if (header.e_phnum != 1) return false;
  const auto* model_bytes = reinterpret_cast<const uint8_t*>(&models);
  stub.insert(stub.end(), model_bytes, model_bytes + sizeof models);
  for (int i = 0; i < 4; ++i) stub.push_back(static_cast<uint8_t>(size >> (8 * i)));
  stub.insert(stub.end(), coded.begin(), coded.end());
  Elf64_Phdr segment;
  std::memcpy(&segment, stub.data() + header.e_phoff, sizeof segment);
  if (segment.p_type != PT_LOAD || segment.p_offset != 0) return false;
  segment.p_filesz = segment.p_memsz = stub.size();
  std::memcpy(stub.data() + header.e_phoff, &segment, sizeof segment);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: 8k624-pack STUB PROGRAM OUTPUT\n");
    return 2;
  }
  Bytes stub = read_file(argv[1]);
  Bytes program = read_file(argv[2]);
  if (!strip_sections(stub) || !strip_sections(program)) {
    std::fprintf(stderr, "8k624-pack: can't read %s or %s as ELF files\n", argv[1], argv[2]);
    return 1;
  }
  if (has_initialisers(program)) {
    std::fprintf(stderr,
                 "8k624-pack: %s has static initialisers, which the tiny entry would not run\n",
                 argv[2]);
    return 1;
  }
  const Bytes original = program;
  calls_to_absolute(program, 1);
  Tables tables;
  const pack::ModelSet models = find_models(program, tables);
  Bytes coded;
  encode(program, models, tables, &coded);
  Bytes decoded = decode(coded.data(), program.size(), models, tables);
  calls_to_absolute(decoded, -1);
  if (decoded != original) {
    std::fprintf(stderr, "8k624-pack: the decoder does not give the program back\n");
    return 1;
  }
  std::printf("8k624-pack: rate %d, masks", models.rate);
  for (int i = 0; i < models.count; ++i) std::printf(" %02x", models.masks[i]);
  std::printf("\n");
  const std::size_t stub_size = stub.size();
  if (!append_to_stub(stub, models, static_cast<uint32_t>(program.size()), coded)) {
    std::fprintf(stderr, "8k624-pack: %s is not a stub of one segment\n", argv[1]);
    return 1;
  }
  std::printf("8k624-pack: %zu bytes: unpacker %zu, models and size %zu, %zu coded from %zu\n",
              stub.size(), stub_size, sizeof models + 4, coded.size(), program.size());
  if (!write_file(argv[3], stub)) {
    std::fprintf(stderr, "8k624-pack: can't write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
