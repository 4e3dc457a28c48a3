// resolve_imports() of imports.h, in assembly for its size. It keeps what it
// needs in the registers that the libraries' own code keeps (rbx, rbp and
// r12 to r15; the caller, the tiny entry, keeps nothing there), so that only
// calling an indirect function's resolver (the C library picks the copy of
// memmove, strlen and the like for the processor that way) saves the rest.
//
//   r12, r13  the slots of imports [r12, r13): the linker puts them together in
//             the global offset table, between entries that hold addresses;
//             a slot not yet linked holds a hash with the top bit set
//   rbx       the library (link_map), in the order the loader searches them;
//             the first, the unpacker itself, given by the unpacker (r_map
//             of the loader's r_debug, from its DT_DEBUG entry)
//   r14       its symbol table, rsi its GNU hash table: buckets r8, chains
//             r9 indexed by symbol, r10d the bucket
//   edi       the symbol, rax its entry, edx its name's hash, rcx a slot
//
// The chains hold the hash of each symbol's name, the lowest bit marking the
// last of a bucket: with that bit set, it is the very hash that the slot
// holds (imports.h), so no name is read.
//
// The loader has made each library's dynamic entries addresses, except in
// the kernel's own library, which has none of the demo's imports: a hash
// table at or below the library's base is skipped. Where the C library has a
// name in two versions (pthread_create, pthread_join), both are one function.
// The first link has no slots: tiny_import_slot is weak, 0 there.
asm(R"(
        .intel_syntax noprefix
        .text
        .weak tiny_import_slot
        .globl resolve_imports
resolve_imports:
        lea r12, [rip + tiny_import_slot@GOTPCREL]
        mov r13, r12
1:      cmp qword ptr [r12 - 8], 0
        jge 2f
        sub r12, 8
        jmp 1b
2:      cmp qword ptr [r13], 0
        jge 3f
        add r13, 8
        jmp 2b
3:
.Lresolve_library:
        test rbx, rbx
        jz .Lresolve_done
        mov rdx, [rbx + 16]             # l_ld
        xor esi, esi
6:      mov rax, [rdx]
        test rax, rax
        jz 7f
        mov rcx, [rdx + 8]
        cmp eax, 6                      # DT_SYMTAB
        cmove r14, rcx
        cmp eax, 0x6FFFFEF5             # DT_GNU_HASH
        cmove rsi, rcx
        add rdx, 16
        jmp 6b
7:      cmp rsi, [rbx]                  # l_addr
        jbe .Lresolve_next_library
        mov r10d, [rsi]
        mov eax, [rsi + 8]
        lea r8, [rsi + 16 + rax * 8]
        lea r9, [r8 + r10 * 4]
        mov eax, [rsi + 4]
        shl eax, 2
        sub r9, rax
.Lresolve_bucket:
        sub r10d, 1
        jb .Lresolve_next_library
        mov edi, [r8 + r10 * 4]
        test edi, edi
        jz .Lresolve_bucket
.Lresolve_symbol:
        lea rax, [rdi + rdi * 2]
        lea rax, [r14 + rax * 8]
        cmp word ptr [rax + 6], 0       # st_shndx: not defined here
        je 12f
        mov edx, [r9 + rdi * 4]
        or edx, 1
        mov rcx, r12
10:     cmp rcx, r13
        je 12f
        mov r11, [rcx]
        test r11, r11                   # linked already
        jns 11f
        cmp edx, r11d
        jne 11f
        mov r11, [rax + 8]
        add r11, [rbx]
        mov [rcx], r11
        mov sil, [rax + 4]
        and sil, 15
        cmp sil, 10                     # STT_GNU_IFUNC
        jne 11f
        push rax                        # seven: the stack aligned for the call
        push rcx
        push rdx
        push rdi
        push r8
        push r9
        push r10
        call r11
        pop r10
        pop r9
        pop r8
        pop rdi
        pop rdx
        pop rcx
        mov [rcx], rax
        pop rax
11:     add rcx, 8
        jmp 10b
12:     test byte ptr [r9 + rdi * 4], 1 # the last of its bucket
        jnz .Lresolve_bucket
        inc edi
        jmp .Lresolve_symbol
.Lresolve_next_library:
        mov rbx, [rbx + 24]             # l_next
        jmp .Lresolve_library
.Lresolve_done:
        ret
        .att_syntax prefix
)");
