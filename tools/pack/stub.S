// The unpacker at the front of the packed demo, in assembly for its size. It
// is the program the kernel and the loader start: its headers name the
// loader and the libraries, so the process is set up as the demo's own would
// be (arguments, environment, the C library brought up). It then decodes the
// demo's image behind it into its place in memory (tiny_image, where the
// demo was linked: tools/pack/image.ld) with the model of tools/pack/model.h
// (the same arithmetic, step for step; the packer's own decoder there is the
// reference), and jumps to its entry. Nothing is written anywhere, no system
// call is made, and nothing can fail: the kernel maps all the memory it
// uses, zeroed, before anything runs.
//
// Assembled with stub.ld as a flat file that ends at `packed`, where the
// packer puts the model set (16 masks, rate, which models hold the opcode,
// the size of the code, which begins the image: pack.cpp, settings_of; the
// unpacker runs all 16 models), the size of what is coded (the opcode table
// of the instruction roles, then the image; 2 bytes, little-endian) and the
// coded bytes.
        .intel_syntax noprefix

// The decoder's memory, from rbp (tiny_image - OUTPUT - TABLE_SIZE) on, in
// the segment as the packer grows it (model.h, IMAGE_OFFSET): slots, squash
// table, the inputs of the slot values, weights, the instruction roles'
// state (model.h, InstructionRoles: left, role, immediate, prefixes, info,
// ModRM, two zero bytes, opcode, zeros; the first two read as one word, role
// << 8 | left, and the opcode as the third byte of a word of 32 bits), then
// 8 zero bytes of history and the output: the opcode table, then the demo's
// image, followed by its zeroed data.
        .set TABLE_BITS, 22
        .set SQUASH, 1 << TABLE_BITS
        .set SLOT_INPUTS, SQUASH + 2 * 4096
        .set WEIGHTS, SLOT_INPUTS + 2 * 256
        .set MAX_MODELS, 16
        .set WEIGHT_SETS, (0x50 + 1) * 4 * 8
        .set SET_SIZE, 16                       // a set's weights, with room
        .set ROLES, WEIGHTS + 4 * WEIGHT_SETS * SET_SIZE
        // The roles' state from rdx, which points at ROLES + 1, its role,
        // with the bytes left in front.
        .set LEFT, -1
        .set ROLE, 0
        .set IMMEDIATE, 1
        .set PREFIXES, 2
        .set INFO, 3
        .set MODRM, 4
        .set OPCODE, 7                  // bytes 5, 6 and 8 stay zero
        .set OUTPUT, ROLES + 16 + 8
        .set TABLE, OUTPUT - (ROLES + 1)
        .set TABLE_SIZE, 256
        .set ABSOLUTE, 0x10                     // opcode table: address made absolute
        .set DATA_CONTEXT, 5 << 8
// The packer's header, from rbx, which holds its address until the pass that
// makes the addresses relative again.
        .set MASKS, 0
        .set RATE, MASKS + MAX_MODELS
        .set WITH_OPCODE, RATE + 1
        .set CODE_SIZE, WITH_OPCODE + 2
        .set SIZE, CODE_SIZE + 2
        .set CODED, SIZE + 2
// The stack frame, small enough for short offsets, below the loader's
// clean-up and the demo's argc, argv and envp: per model its context hash,
// its stretched input and, below the stack pointer, clear of the return
// address of a call, the address of its slot.
// Below the stack pointer is safe: no signal handler is installed yet.
        .set HASHES, 0
        .set INPUTS, HASHES + 4 * MAX_MODELS
        .set FRAME, INPUTS + 4 * MAX_MODELS     // 128: `add rsp, -128` is short
        .set SLOTS, -8 - 4 * MAX_MODELS

        .text
// The ELF header and program headers: the loader is asked for, and brings
// up, the libraries that the dynamic section names, as for any program, and
// writes where its list of them is into the DT_DEBUG entry. The one segment
// is the whole file, grown by the packer over the decoder's memory and the
// demo's image (the kernel zeroes it). PT_GNU_STACK keeps the stacks of the
// demo's threads from being executable. The headers overlap where a field is
// read by neither the kernel nor the loader: the dynamic section begins in
// the last program header but one, and the last one, PT_GNU_STACK, lies in
// the dynamic section, its type and flags the value of DT_SYMTAB; a library's
// name lies in fields nothing reads, and so do the unpacker's first steps,
// each ending in a jump to the next. The C library itself comes with SDL,
// which needs it.
elf:    .byte 0x7F, 'E', 'L', 'F', 2, 1, 1, 0   // 64-bit, little-endian, System V
        .globl _start
_start:                                 // in the padding of e_ident
        push rdx                        // the loader's clean-up, for the demo
        mov ebx, offset header
        jmp .Lcoder
        .org elf + 0x10
        .short 2, 62                    // an executable for x86-64
        .long 1
        .quad _start
        .quad program_headers - elf
        // The coder (model.h, split): the interval's width less 1 in r9d,
        // the code less its low end in r10d (its first 4 bytes stored
        // little-endian), read from r14.
.Lcoder:
        or r9d, -1                      // e_shoff, e_flags, e_ehsize
        mov r10d, [rbx + CODED]
        lea r14, [rbx + CODED + 4]
        jmp .Lframe
        .org elf + 0x36
        .short 56, 4                    // 4 program headers
.Lframe:
        add rsp, -FRAME                 // e_sh*
        jmp .Lout
program_headers:
        .long 3                         // PT_INTERP
.Ldown: mov esi, edi                    // p_flags
        jmp .Lbase
        .quad interpreter - elf, interpreter
.Lbase: mov ebp, offset tiny_image - OUTPUT - TABLE_SIZE        // p_paddr
        jmp .Lhalf
        .org program_headers + 0x20
        .quad libm - interpreter        // p_filesz
sdl:    .asciz "libSDL-1.2.so.0"        // p_memsz, p_align
        .long 1, 7                      // PT_LOAD, read, write, execute
        .quad 0, elf
.Lout:  mov r13d, offset tiny_image - TABLE_SIZE        // p_paddr: the next byte out
        jmp .Lsquash
        .org program_headers + 0x58
        .quad packed - elf, packed - elf, 0x1000
        .long 2                         // PT_DYNAMIC
        // The squash table (model.h, squash_table): p from 1/2 by p (1 - p)
        // / 256 a step, both halves at once, up from rdi and down from rsi.
.Lsquash:
        mov edi, offset tiny_image - OUTPUT - TABLE_SIZE + SQUASH + 2 * 2048
        mov ecx, 2048                   // p_flags, p_offset
        jmp .Ldown
        .org program_headers + 0x80
        .quad dynamic                   // p_vaddr, the one field read
.Lhalf: mov edx, 1 << 31                // p_paddr
        jmp 1f
        .org program_headers + 0x90
dynamic:
        .quad 1, sdl - elf              // DT_NEEDED, in the demo's order
        .quad 6                         // DT_SYMTAB, read though empty
        .org program_headers + 3 * 56
        .long 0x6474E551, 6             // PT_GNU_STACK: read and write only
        .quad 1, libm - elf             // DT_NEEDED
        .quad 5, elf                    // DT_STRTAB
debug:  .quad 21, 0                     // DT_DEBUG
        .quad 0                         // DT_NULL, its value the name below
interpreter:
        .asciz "/lib64/ld-linux-x86-64.so.2"
libm:   .asciz "libm.so.6"

1:      mov eax, edx
        shr eax, 20
        stosw
        neg ax                          // 4096 less it: 0xF001 to 0xF800,
        and ah, 0x0F                    // then 1 to 2048
        mov [rsi], ax
        sub esi, 2
        mov eax, edx
        neg eax
        imul rax, rdx
        shr rax, 40
        add edx, eax
        loop 1b

        // The input of each slot value, zeros n0 low, ones n1 high: the
        // stretch of (n1 + 1/2) / (n0 + n1 + 1), the least x whose squash
        // reaches it (there is one: those lie from 1/32 to 31/32); rdi is
        // at them now.
        xor esi, esi
1:      mov eax, esi
        and al, 15
        mov ecx, esi
        shr ecx, 4
        lea eax, [rax + rcx + 1]
        lea ecx, [rcx + rcx + 1]
        shl ecx, 11
        xchg eax, ecx
        xor edx, edx
        div ecx
        xor ecx, ecx                    // x + 2048, from x = -2047
2:      inc ecx
        cmp [rbp + SQUASH + rcx * 2], ax
        jb 2b
        sub ch, 8                       // x, in 16 bits
        xchg eax, ecx
        stosw
        inc sil
        jnz 1b
        // Every weight 3 << 12; rdi is at the weights now. The last slot
        // value, 15 zeros and 15 ones, left p = 2048 in ecx and its input, 0,
        // in eax.
        mov ah, (3 << 12) >> 8
        .if (WEIGHT_SETS * SET_SIZE) & 0xFF
        .error "the weights must come in whole 256s"
        .endif
        mov ch, (WEIGHT_SETS * SET_SIZE) >> 8
        rep stosd

        movzx r15d, word ptr [rbx + SIZE]
        add r15, r13                    // the output's end

next_byte:
        // The byte's role (model.h, begin_byte and next_role), as context
        // in r12d: DATA_CONTEXT outside the code, role << 8 | left in it,
        // the decoder stepped past the byte before. eax holds that byte,
        // rdx the decoder's state.
        mov r12d, DATA_CONTEXT
        mov edx, offset tiny_image - OUTPUT - TABLE_SIZE + ROLES + 1
        cmp r13w, [rbx + CODE_SIZE]     // the place in the image in 16 bits,
        jae .Lrole_done                 // which wrap round before it (stub.ld)
        movzx eax, byte ptr [r13 - 1]
        call next_role
        movzx r12d, word ptr [rdx + LEFT]
.Lrole_done:
        mov edi, [rdx + OPCODE - 2]     // the opcode << 16; in the data
                                        // the code's last or 0
        // Each model's context: its number and the byte's role, perhaps
        // the opcode, then the masked bytes before.
        // The loops over the models run from the last down to the first
        // (their order does not matter): this one from 15 to 0, those of
        // the bits from 16 to 1, with their tables' addresses 1 lower.
        push MAX_MODELS - 1
        pop rsi
1:      lea eax, [r12 + rsi + 1]
        movzx ecx, byte ptr [rbx + MASKS + rsi]
        bt [rbx + WITH_OPCODE], esi
        jnc 5f
        add eax, edi
5:      imul eax, eax, 0x2545F491
        mov r8, r13
2:      dec r8
        shr ecx, 1
        jnc 3f
        add al, [r8]
        imul eax, eax, 0x6F4F2A45
3:      test ecx, ecx
        jnz 2b
        mov [rsp + HASHES + rsi * 4], eax
        dec esi
        jns 1b
        // The byte's weights: by its role context and whether each of the
        // two bytes before is zero (a carry below 1), the set (role << 4 |
        // left) * 4 + 2 * (byte 2 back is 0) + (byte 1 back is 0); bit 7's
        // first.
        mov eax, r12d
        shl al, 4
        shr eax, 4
        cmp byte ptr [r13 - 2], 1
        adc eax, eax
        cmp byte ptr [r13 - 1], 1
        adc eax, eax
        shl eax, 3 + 4 + 2                # times 8 * SET_SIZE * 4
        lea rdi, [rbp + rax + WEIGHTS + 7 * 4 * SET_SIZE - 4]
        push 1                          // the byte so far behind a leading 1
        pop r12

next_bit:
        // The prediction: the weighted sum of the models' stretched
        // probabilities, squashed.
        push MAX_MODELS
        pop rsi
        xor ecx, ecx
1:      mov eax, [rsp + HASHES - 4 + rsi * 4]
        xor eax, r12d
        imul eax, eax, 0x9E3779B1
        shr eax, 32 - TABLE_BITS
        add eax, ebp                    // the slot's address
        mov [rsp + SLOTS - 4 + rsi * 4], eax
        movzx eax, byte ptr [rax]
        movsx eax, word ptr [rbp + SLOT_INPUTS + rax * 2]
        mov [rsp + INPUTS - 4 + rsi * 4], eax
        imul eax, [rdi + rsi * 4]
        add ecx, eax                    // in 32 bits, as model.h wraps it
        dec esi
        jnz 1b
        // Squashed (pack::squash) once cut to -2047 .. 2047, at an address
        // in 32 bits, to which the negative inputs wrap round.
        sar ecx, 16
        mov eax, 2047
        cmp ecx, eax
        cmovg ecx, eax
        neg eax
        cmp ecx, eax
        cmovl ecx, eax
        movzx esi, word ptr [ebp + SQUASH + 2 * 2048 + ecx * 2] // P(1) in 1/4096

        // The split, and the bit, times 4, in ecx: ones take the lower part,
        // up to the split, zeros the rest.
        mov eax, r9d
        mul esi
        shrd eax, edx, 12
        xor ecx, ecx
        cmp r10d, eax
        ja 3f
        mov r9d, eax
        mov cl, 4
        jmp 4f
3:      inc eax
        sub r10d, eax
        sub r9d, eax
4:
        // Every weight by its input times the error, every slot by the bit,
        // in ch: its count turned into the low nibble, one more unless at
        // 15, the other's cut to 2 when above.
        mov eax, ecx
        shl eax, 10
        sub eax, esi
        movzx edx, byte ptr [rbx + RATE]
        imul eax, edx
        push MAX_MODELS
        pop rsi
1:      mov edx, [rsp + INPUTS - 4 + rsi * 4]
        imul edx, eax
        sar edx, 13
        add [rdi + rsi * 4], edx
        mov edx, [rsp + SLOTS - 4 + rsi * 4]
        mov ch, [rdx]
        ror ch, cl
        inc ch
        test ch, 15
        jnz 2f
        dec ch
2:      cmp ch, 0x30
        jb 3f
        and ch, 0x0F
        or ch, 0x20
3:      rol ch, cl
        mov [rdx], ch
        dec esi
        jnz 1b

        // The interval widened by a byte while it is below 2^24, a coded
        // byte more into the code.
1:      mov eax, r9d
        shr eax, 24
        jnz 2f
        shl r9d, 8
        shl r10d, 8
        mov r10b, [r14]
        inc r14
        jmp 1b
2:      lea edi, [rdi - 4 * SET_SIZE]   // the next bit's weights
        shr cl, 3                       // the bit, into the byte so far:
        adc r12b, r12b                  // the leading 1 carried out after
        jnc next_bit                    // all eight
        mov [r13], r12b
        inc r13
        cmp r13, r15
        jb next_byte

        // The addresses back from absolute to relative, as the packer made
        // them (pack.cpp, addresses_to_absolute), by the opcode table's
        // ABSOLUTE bits: rsi past the opcode al, ah the byte after, rdi where
        // an offset starts, edx the end of where opcodes are looked at, rbx
        // the table.
        mov esi, offset tiny_image
        lea edx, [r13 - 5]
        mov ebx, offset tiny_image - TABLE_SIZE
1:      lodsb
        mov edi, esi
        mov ah, [rsi]
        cmp al, 0x0F
        jne 2f
        and ah, 0xF0
        cmp ah, 0x80                    // a conditional jump, 0f 8x offset
        je 4f
2:      xlatb                           // 0x0F has no ABSOLUTE bit
        test al, ABSOLUTE
        jz 5f
        test al, al                     // no ModRM byte: call or jmp offset
        jns 3f
        and ah, 0xC7
        cmp ah, 5                       // [rip + offset]
        jne 5f
4:      inc edi
3:      sub [rdi], edi                  // less its end's place in the image
        add dword ptr [rdi], offset tiny_image - 4
        lea esi, [rdi + 4]
5:      cmp esi, edx
        jb 1b
        // The demo's entry, with the stack as the loader left it, the
        // loader's clean-up in rdx and its list of the loaded libraries in
        // rbx, from r_debug (tools/pack/imports.h).
        sub rsp, -FRAME
        pop rdx
        mov rax, [rip + debug + 8]
        mov rbx, [rax + 8]              // r_map
        jmp tiny_image

// next_role of model.h: the roles' state at rdx past the byte eax (below
// 256); eax and ecx are lost.
next_role:
        mov cl, [rdx + ROLE]
        dec cl
        js .Lopcode
        jz .Lsecond
        dec cl
        jz .Lmodrm
        dec cl
        jz .Lsib
        dec byte ptr [rdx + LEFT]       // displacement or immediate
        jnz 1f
        mov byte ptr [rdx + ROLE], 0
1:      ret
.Lopcode:
        cmp al, 0x0F
        jne 2f
        inc byte ptr [rdx + ROLE]
        ret
2:      mov [rdx + OPCODE], al
        mov al, [rdx + TABLE + rax]
        test al, al                     // a prefix, bit 6 without bit 7:
        js .Linfo                       // only REX.W counts
        test al, 0x40
        jz .Linfo
        and al, 0x20
        or [rdx + PREFIXES], al
        ret
.Lsecond:
        and al, 0xF0
        cmp al, 0x80
        mov al, 0x80                    // a ModRM byte follows
        jne .Linfo
        mov al, 4                       // a conditional jump's 4-byte offset
.Linfo: mov [rdx + INFO], al
        movzx ecx, al
        and cl, 15
        test [rdx + PREFIXES], al       // REX.W before mov r, imm64
        jz 3f
        mov cl, 8
3:      mov [rdx + IMMEDIATE], cx       // and no prefixes for the next
        test al, al
        mov al, 0xC0                    // no displacement without a ModRM byte
        jns .Ldisplacement
        mov byte ptr [rdx + ROLE], 2
        ret
.Lmodrm:
        mov [rdx + MODRM], al
        test byte ptr [rdx + INFO], 0x40
        jz 4f
        test al, 0x30                   // reg 2 to 7: no immediate
        jz 4f
        mov byte ptr [rdx + IMMEDIATE], 0
4:      cmp al, 0xC0
        jae .Ldisplacement
        lea ecx, [rax - 4]
        test cl, 7
        jnz .Ldisplacement
        inc byte ptr [rdx + ROLE]       // a SIB byte follows
        ret
.Lsib:  xor al, [rdx + MODRM]           // its base, with the ModRM byte's
        and al, 7                       // mod (and reg, which is not read)
        xor al, [rdx + MODRM]
.Ldisplacement:                         // by mod (bits 6-7) and r/m (0-2) of al
        mov cl, al
        shr cl, 3
        and cl, 0x18                    // mod * 8
        and al, 0xC7
        cmp al, 5                       // [rip + offset] or a bare address
        mov eax, 0x040100               // 0, 1, 4, 0 bytes by mod
        jne 5f
        mov al, 4
5:      shr eax, cl
        add al, [rdx + IMMEDIATE]
        setnz ah                        // role 4 while bytes are left, else 0
        shl ah, 2
        mov [rdx + LEFT], ax
        ret

// The packer's header and the coded bytes follow (stub.ld's `packed`).
header:
