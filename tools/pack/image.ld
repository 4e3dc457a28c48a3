/* The tiny demo's image, as the unpacker decodes it in place: one segment
   at tiny_image (cmake/tiny.cmake), its entry first, then the code, the
   read-only data, the import slots, the data and the zeroed data. It has no
   ELF header, interpreter or dynamic section of its own: the unpacker's have
   the loader bring the libraries up, and the image links its calls itself
   (imports.h). The functions are in the order that packs smallest, as
   tools/pack/order.py found it by a random search (when first searched, the
   compiler's order coded 47 bytes more); a function not listed goes after
   those listed, and one that is gone is skipped, so a changed program still
   links, and packs a little bigger until the order is searched again. The
   read-only tables are in the order of their names, which packs 5 bytes
   smaller than the compiler's order (less padding). */
ENTRY(_start)
PHDRS { image PT_LOAD FLAGS(7); }
SECTIONS {
  . = tiny_image;
  .text : {
    *(.text.entry) *(.text)
    *(.text._Z11next_randomR11RandomState.constprop.0)
    *(.text._ZN12_GLOBAL__N_115run_loader_finiEPv)
    *(.text._Z20shade_span_referencePhiRK8ShadeRow)
    *(.text._Z18xor_rows_referencePhliiRK7XorWalk)
    *(.text._Z10glyph_codeh)
    *(.text._Z25shade_span_pair_referencePhS_iRK8ShadeRowj)
    *(.text._Z11fill_screenh)
    *(.text._ZN12_GLOBAL__N_112fill_clippedEllll)
    *(.text._ZN12_GLOBAL__N_19draw_charEllhii)
    *(.text._ZN12_GLOBAL__N_19draw_forkERKSt5arrayI9WordStateLm2EEj)
    *(.text._ZN12_GLOBAL__N_17subjectEv)
    *(.text._ZN12_GLOBAL__N_113time_or_placeEv)
    *(.text._ZN12_GLOBAL__N_110draw_belowEi)
    *(.text._ZN12_GLOBAL__N_113heard_show_usEl)
    *(.text._ZN12_GLOBAL__N_114device_stoppedEl)
    *(.text._Z10draw_glyphiitii)
    *(.text._Z16free_instrumentsv)
    *(.text._Z15free_mix_bufferv)
    *(.text._Z10close_showv)
    *(.text._ZN12_GLOBAL__N_18shutdownEi)
    *(.text._ZN12_GLOBAL__N_113handle_eventsER9SDL_Event)
    *(.text._Z17free_sphere_tablev)
    *(.text._ZN12_GLOBAL__N_118quit_on_own_threadEPv)
    *(.text._ZN12_GLOBAL__N_14drawEv)
    *(.text._ZN12_GLOBAL__N_114trunc_to_int32Ed)
    *(.text._ZN12_GLOBAL__N_113read_argumentER7OptionsPKc)
    *(.text._Z8demo_logPKcz)
    *(.text._Z11set_paletteP11SDL_Surface)
    *(.text._ZN12_GLOBAL__N_111start_blockEi)
    *(.text._ZN12_GLOBAL__N_112keep_waitingEv)
    *(.text._Z16set_display_modeb)
    *(.text.tiny_copy_variables)
    *(.text._ZN12_GLOBAL__N_18drain_msEv)
    *(.text.start_demo)
    *(.text._ZN12_GLOBAL__N_115stream_callbackEPvPhi)
    *(.text.*)
  } :image
  .rodata : { *(.rodata) *(SORT_BY_NAME(.rodata.*)) }
  .data : { *(.got) *(.got.plt) *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
