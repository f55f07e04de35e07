# Translates a MIPS ELF to C at build time and compiles the result.
#
# mavlen_translate_elf(<target>
#     ELF <file>                   MIPS ELF with symbols and relocations (link with
#                                  --emit-relocs; mavlen_add_mips_elf does). ROM
#                                  offsets (rom_addr, the <rom> of func_<vram>_<rom>)
#                                  are the sections' load addresses, as in the ROM
#                                  image; an ELF linked without them keeps its file
#                                  offsets
#     [ELF_TARGET <target>]        the target that builds the ELF, to order the build
#     [PREFIX <name>]              names of the generated files and tables (default <target>)
#     [FILES <n>]                  C files the function bodies are spread over, so big
#                                  programs compile in parallel (default 1)
#     [NATIVES <file>]             functions the runtime implements, one name per line:
#                                  they are not translated, calls to NAME go to NAME_mavlen
#                                  and their table entries have ROM size 0
#     [NATIVE_NAMES <names...>]    the same, given in place
#     [RELOCATABLE <sections...>]  sections placed at run time (overlays): their
#                                  references stay relocations, and they are listed in
#                                  the overlay table
#     [REPLACED <names...>]        functions a patch of the same name stands in for:
#                                  not translated, their table rows keep their sizes
#     [SYMBOL_NAMES]               name functions after their ELF symbols instead of
#                                  func_<vram>_<rom>
#     [TRACE])                     add the trace hooks to every function
#
# Makes the static library <target> from <build>/<target>/<prefix>_funcs_<i>.c and
# <prefix>_tables.c, with <prefix>.h on its public include path. The header
# declares every function and the tables, and for C++ two inline helpers:
# <prefix>_register_overlays() hands the tables to the runtime
# (mavlen::overlays::register_overlays), and <prefix>_load_at_link_addresses()
# also runs init_overlays and loads every code section at its link address, so
# get_function finds every function, and places every relocatable data section
# at its link address (mavlen::overlays::load_data_section) (what a test of translated code wants; a
# game loads its sections as it copies them from ROM). The library links
# mavlen, which defines what the generated code uses. The program's data (the
# ELF's loadable sections) is not part of the output: copy it into the
# emulated RAM before calling translated code.
#
# Generated code is built with -fwrapv (MIPS arithmetic wraps), -fexceptions
# (the runtime ends game threads by unwinding through translated frames),
# -frounding-math (the game sets the FPU rounding mode) and -ffp-contract=off
# (no fused multiply-add the MIPS code did not have). Its compares mix signed
# and unsigned by design and not every label is used, so those warnings are off.
# On x86-64 its jumps are kept within 32-byte blocks (see below).

# No straight-line vectorizer: it pairs a function's context loads into 16-byte
# loads, which stall on the callee's 8-byte stores just before them.
set(MAVLEN_TRANSLATED_C_FLAGS
  -fwrapv -fexceptions -frounding-math -ffp-contract=off -fno-tree-slp-vectorize
  -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable -Wno-sign-compare)
# Translated code branches at every memory access; on x86 processors whose
# decoded-instruction cache skips 32-byte blocks that a jump crosses or ends
# in, unpadded loops run up to twice as slow, by where they happen to lie.
set(MAVLEN_BRANCH_ALIGN_FLAGS)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
    set(MAVLEN_BRANCH_ALIGN_FLAGS -Wa,-mbranches-within-32B-boundaries)
  elseif(CMAKE_C_COMPILER_ID MATCHES "Clang")
    set(MAVLEN_BRANCH_ALIGN_FLAGS -mbranches-within-32B-boundaries)
  endif()
endif()
list(APPEND MAVLEN_TRANSLATED_C_FLAGS ${MAVLEN_BRANCH_ALIGN_FLAGS})

function(mavlen_translate_elf target)
  cmake_parse_arguments(T "SYMBOL_NAMES;TRACE" "ELF;ELF_TARGET;PREFIX;FILES;NATIVES"
                        "NATIVE_NAMES;RELOCATABLE;REPLACED" ${ARGN})
  if(NOT T_ELF)
    message(FATAL_ERROR "mavlen_translate_elf(${target}): ELF is required")
  endif()
  if(NOT T_PREFIX)
    set(T_PREFIX ${target})
  endif()
  if(NOT T_FILES)
    set(T_FILES 1)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})

  set(args --elf ${T_ELF} --out ${out_dir} --prefix ${T_PREFIX} --files ${T_FILES})
  set(depends ${T_ELF} N64MavlenTranslate)
  if(T_ELF_TARGET)
    list(APPEND depends ${T_ELF_TARGET})
  endif()
  if(T_NATIVES)
    list(APPEND args --natives ${T_NATIVES})
    list(APPEND depends ${T_NATIVES})
  endif()
  foreach(name ${T_NATIVE_NAMES})
    list(APPEND args --native ${name})
  endforeach()
  foreach(name ${T_REPLACED})
    list(APPEND args --replaced ${name})
  endforeach()
  foreach(section ${T_RELOCATABLE})
    list(APPEND args --relocatable ${section})
  endforeach()
  if(T_SYMBOL_NAMES)
    list(APPEND args --symbol-names)
  endif()
  if(T_TRACE)
    list(APPEND args --trace)
  endif()

  set(sources)
  math(EXPR last "${T_FILES} - 1")
  foreach(i RANGE ${last})
    list(APPEND sources ${out_dir}/${T_PREFIX}_funcs_${i}.c)
  endforeach()
  list(APPEND sources ${out_dir}/${T_PREFIX}_tables.c)

  add_custom_command(
    OUTPUT ${sources} ${out_dir}/${T_PREFIX}.h
    COMMAND $<TARGET_FILE:N64MavlenTranslate> ${args}
    DEPENDS ${depends}
    COMMENT "Translating ${T_ELF}"
    VERBATIM)

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC mavlen)
  target_compile_options(${target} PRIVATE ${MAVLEN_TRANSLATED_C_FLAGS})
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
endfunction()
