/* The tiny demo's image, as the unpacker decodes it in place: one segment
   at tiny_image (cmake/tiny.cmake), its entry first, then the code, the
   read-only data, the import slots, the data and the zeroed data. It has no
   ELF header, interpreter or dynamic section of its own: the unpacker's have
   the loader bring the libraries up, and the image links its calls itself
   (imports.h). The read-only tables are in the order of their names, which
   packs 5 bytes smaller than the compiler's order (less padding). */
ENTRY(_start)
PHDRS { image PT_LOAD FLAGS(7); }
SECTIONS {
  . = tiny_image;
  .text : { *(.text.entry) *(.text .text.*) } :image
  .rodata : { *(.rodata) *(SORT_BY_NAME(.rodata.*)) }
  .data : { *(.got) *(.got.plt) *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
