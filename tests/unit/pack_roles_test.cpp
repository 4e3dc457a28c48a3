// The packer's x86 length decoder (tools/pack/model.h): the role it gives
// each byte of the forms compilers emit, and that it is back at the start of
// an instruction after each. A wrong role does not break the packed demo
// (the unpacker decodes alike) but costs bytes; these forms are the ones the
// tiny demo is made of.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tools/pack/model.h"

namespace {

struct Case {
  const char* instruction;
  std::vector<uint8_t> bytes;
  std::string roles;  // per byte: 0 opcode or prefix, 1 second opcode byte, 2 ModRM, 3 SIB, 4 the rest
};

TEST(InstructionRoles, FollowEachInstructionToItsEnd) {
  std::array<uint8_t, pack::OPCODE_TABLE_SIZE> opcodes{};
  for (int op = 0; op < pack::OPCODE_TABLE_SIZE; ++op) opcodes[op] = pack::opcode_info(op);
  const Case cases[] = {
      {"push rdx", {0x52}, "0"},
      {"mov rdi, rsp", {0x48, 0x89, 0xE7}, "002"},
      {"call rel32", {0xE8, 0x10, 0x00, 0x00, 0x00}, "04444"},
      {"lea r12, [rip + d32]", {0x4C, 0x8D, 0x25, 0x32, 0x3F, 0x00, 0x00}, "0024444"},
      {"mov r15d, imm32", {0x41, 0xBF, 0x33, 0x00, 0x00, 0x00}, "004444"},
      {"movabs rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, "0044444444"},
      {"mov rax, [r12 - 8]", {0x49, 0x8B, 0x44, 0x24, 0xF8}, "00234"},
      {"mov eax, [rsp + rsi * 4 + 8]", {0x8B, 0x44, 0xB4, 0x08}, "0234"},
      {"mov [rbx + rax * 1 + d32], eax", {0x89, 0x84, 0x03, 1, 2, 3, 4}, "0234444"},
      {"je rel32", {0x0F, 0x84, 0x8B, 0x00, 0x00, 0x00}, "014444"},
      {"movzx ecx, byte [rdx]", {0x0F, 0xB6, 0x0A}, "012"},
      {"mulsd xmm0, xmm1", {0xF2, 0x0F, 0x59, 0xC1}, "0012"},
      {"idiv ecx: no immediate", {0xF7, 0xF9}, "02"},
      {"test ecx, imm32", {0xF7, 0xC1, 1, 2, 3, 4}, "024444"},
      {"and rsp, imm8", {0x48, 0x83, 0xE4, 0xF0}, "0024"},
      {"mov byte [rbp + d8], imm8", {0xC6, 0x45, 0xF0, 0x01}, "0244"},
      {"jmp rel8", {0xEB, 0x05}, "04"},
      {"add eax, imm32", {0x05, 1, 2, 3, 4}, "04444"},
      {"call [rip + d32]", {0xFF, 0x15, 1, 2, 3, 4}, "024444"},
      {"mov eax, [d32]: a SIB without base", {0x8B, 0x04, 0x25, 1, 2, 3, 4}, "0234444"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    pack::InstructionRoles roles;
    std::string seen;
    for (const uint8_t byte : c.bytes) {
      seen += static_cast<char>('0' + roles.role);
      pack::next_role(roles, byte, opcodes.data());
    }
    EXPECT_EQ(seen, c.roles);
    EXPECT_EQ(roles.role, 0);
    EXPECT_EQ(roles.left, 0);
    // A REX.W before one instruction does not widen the next one's immediate.
    pack::next_role(roles, 0xB8, opcodes.data());
    EXPECT_EQ(roles.left, 4);
  }
}

}  // namespace
