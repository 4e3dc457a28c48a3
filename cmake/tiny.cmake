# Flags of the tiny build, each for what it leaves out of the file:
#   -Oz                               code for size, smaller still than -Os
#                                     (-16 bytes packed)
#   -fno-exceptions -fno-rtti         no unwinding or type tables (nothing throws)
#   -fno-*unwind-tables               no .eh_frame
#   -fno-stack-protector -fno-plt     no canaries, calls straight through the GOT
#   -f*-sections + --gc-sections      whatever nothing calls is dropped
#   -fno-ident                        no compiler version strings
#   -fno-math-errno                   sqrt as one instruction (same result)
#   -flto -flto-partition=one         the whole program optimised as one unit
#   -fno-inline-small-functions       small functions called, not copied
#   -fno-schedule-insns*, -fno-tree-ch, -fno-move-loop-invariants,
#   -fno-tree-loop-im, -fno-if-conversion*, -fno-expensive-optimizations
#                                     code as the source has it: the same
#                                     steps in the same order repeat, and
#                                     repeats are what packs (-318 bytes);
#   -fno-tree-slsr, -fno-tree-tail-merge, -fno-forward-propagate,
#   -fno-tree-scev-cprop              the same for strength reduction,
#                                     merged tails, propagated operands and
#                                     loops' final values (-64)
#   -malign-data=abi                  tables aligned as the ABI asks, no more
#                                     (less padding, -22 bytes)
#   DEMO_PLAIN_SPANS                  the plain span kernels alone, no CPU probe;
#                                     the sphere's rows one at a time, the XOR
#                                     plane row by row (-181)
#   DEMO_PLAIN_ROWS                   glyph rows filled by memset alone, without
#                                     the short rows' stores (-90)
#   -nodefaultlibs, then libm, libc and libgcc: no C++ library at all
#   -ffunction-sections at the link  one section per function out of the
#                                     link-time optimiser too, so that
#                                     tools/pack/image.ld can set their order
if(NOT DEFINED TINY_OPT)
  set(TINY_OPT -Oz)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "${TINY_OPT}")
set(TINY_SOURCE_ORDER -fno-schedule-insns -fno-schedule-insns2 -fno-tree-ch
    -fno-move-loop-invariants -fno-tree-loop-im -fno-if-conversion -fno-if-conversion2
    -fno-expensive-optimizations -fno-tree-slsr -fno-tree-tail-merge -fno-forward-propagate
    -fno-tree-scev-cprop)
add_compile_options(-fno-pie -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                    -fno-unwind-tables -fno-stack-protector -fno-plt
                    -ffunction-sections -fdata-sections -fno-ident
                    -fvisibility=hidden -fno-threadsafe-statics -fno-math-errno -malign-data=abi
                    -flto -flto-partition=one -fno-inline-small-functions ${TINY_SOURCE_ORDER})
add_compile_definitions(DEMO_PLAIN_SPANS=1 DEMO_PLAIN_ROWS=1)
# Linking: unused sections dropped, symbols and section names stripped, the
# classic hash table (the smaller for a program that exports nothing; the demo
# links its own calls, tools/pack/imports.h), no relro page, no separate page for code, only the shared
# libraries actually called, and gcc's driver without libstdc++.
# The link optimises the whole program again, so it is given the same choices.
add_link_options(${TINY_OPT} -flto -flto-partition=one -fno-inline-small-functions ${TINY_SOURCE_ORDER}
                 -ffunction-sections
                 -no-pie -nodefaultlibs -s -Wl,--gc-sections -Wl,--hash-style=sysv
                 -Wl,-z,norelro -Wl,-z,noseparate-code -Wl,--as-needed
                 -Wl,--build-id=none -Wl,-z,nodynamic-undefined-weak)
set(CMAKE_CXX_STANDARD_LIBRARIES "-lm -lc -lgcc")
# Where the unpacker decodes the demo and runs it (tools/pack/image.ld): past
# the unpacker's file and its tables (about 4.2 MiB), below where the heap
# begins, on a 64 KiB boundary (tools/pack/stub.ld).
set(TINY_IMAGE_ADDRESS 0x440000)
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
set(DEMO_BENCHMARKS OFF CACHE BOOL "" FORCE)

