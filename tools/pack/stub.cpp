// The unpacker at the front of the packed demo: a static program with no C
// library that decodes the demo behind it into memory, puts it in an
// anonymous memory file and executes that file with the very arguments and
// environment it was given. Nothing touches a disk; the memory file closes
// on the exec and disappears with the demo. Only when the kernel refuses
// (no memory file, no exec of it) does it say so itself and exit with 1.
//
// Built with stub.ld, whose one segment ends at `packed`, where the packer
// puts the model set, the unpacked size and the coded bytes.
#include <cstddef>
#include <cstdint>

#include "tools/pack/model.h"

extern "C" const uint8_t packed[];

namespace {

enum : long {
  SYS_WRITE = 1, SYS_MMAP = 9, SYS_EXIT = 60, SYS_MEMFD_CREATE = 319, SYS_EXECVEAT = 322
};
constexpr long PROT_READ_WRITE = 3, MAP_PRIVATE_ANONYMOUS = 0x22, MFD_CLOEXEC = 1;
constexpr long AT_EMPTY_PATH = 0x1000;

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  long result;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}

template <typename T>
long arg(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

[[noreturn]] void fail() {
  static const char message[] = "8k624: can't run the unpacked demo in memory\n";
  sys(SYS_WRITE, 2, arg(message), sizeof message - 1);
  sys(SYS_EXIT, 1);
  __builtin_unreachable();
}

// Decodes `size` bytes from `coded` into `out`, behind HISTORY zero bytes.
void decode(const pack::ModelSet* models, const uint8_t* coded, uint32_t size, uint8_t* memory) {
  pack::Predictor p{};
  p.models = models;
  p.slots = reinterpret_cast<uint16_t*>(memory);
  p.stretch = reinterpret_cast<int16_t*>(memory + 2 * pack::TABLE_SLOTS);
  p.weights = reinterpret_cast<int32_t*>(memory + 2 * pack::TABLE_SLOTS + 2 * 4096);
  pack::init_stretch(p);
  pack::init_weights(p);
  uint8_t* next = memory + pack::WORK_BYTES + pack::HISTORY;
  pack::Interval range;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | *coded++;
  for (uint8_t* const end = next + size; next < end; ++next) {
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
}

}  // namespace

extern "C" [[noreturn]] void unpack_and_run(long* stack) {
  char** const argv = reinterpret_cast<char**>(stack + 1);
  char** const envp = argv + stack[0] + 1;
  const auto* models = reinterpret_cast<const pack::ModelSet*>(packed);
  const uint8_t* size_bytes = packed + sizeof(pack::ModelSet);
  const uint32_t size = size_bytes[0] | size_bytes[1] << 8 | size_bytes[2] << 16 |
                        static_cast<uint32_t>(size_bytes[3]) << 24;
  const long memory = sys(SYS_MMAP, 0, pack::WORK_BYTES + pack::HISTORY + size,
                          PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS, -1, 0);
  if (memory < 0) fail();
  auto* const work = reinterpret_cast<uint8_t*>(memory);
  decode(models, size_bytes + 4, size, work);
  const long fd = sys(SYS_MEMFD_CREATE, arg("8k624"), MFD_CLOEXEC);
  if (fd < 0) fail();
  const uint8_t* program = work + pack::WORK_BYTES + pack::HISTORY;
  for (uint32_t left = size; left > 0;) {
    const long written = sys(SYS_WRITE, fd, arg(program), left);
    if (written <= 0) fail();
    program += written;
    left -= static_cast<uint32_t>(written);
  }
  sys(SYS_EXECVEAT, fd, arg(""), arg(argv), arg(envp), AT_EMPTY_PATH);
  fail();
}

// The kernel enters with the argument count at the stack pointer; the call
// leaves the stack aligned as a function expects it.
asm(".globl _start\n_start:\n  mov %rsp, %rdi\n  call unpack_and_run\n");
