/* The unpacker's layout: one writable, executable segment that holds the ELF
   headers, the code and its constants, and ends at `packed`; the packer puts
   the packed demo there and grows the segment over it. */
ENTRY(_start)
PHDRS { image PT_LOAD FILEHDR PHDRS FLAGS(7); }
SECTIONS {
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text*) *(.rodata*) *(.data*) *(.bss*) } :image
  packed = .;
  /DISCARD/ : { *(*) }
}
