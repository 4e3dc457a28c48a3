/* The unpacker's layout: its own ELF headers (stub.S) at 0x10000 and its
   code, as a flat file that ends at `packed`; the packer puts the packed
   demo there and grows the one segment over it. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x10000;
  .text : { *(.text*) *(.rodata*) *(.data*) *(.bss*) }
  packed = .;
  /DISCARD/ : { *(*) }
}
/* The unpacker takes the low 16 bits of an address in the image for its
   place there. */
ASSERT((tiny_image & 0xFFFF) == 0, "tiny_image must lie on a 64 KiB boundary")
