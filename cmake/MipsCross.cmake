# Builds MIPS test programs for the VR4300 with the cross compiler.
#
# mavlen_add_mips_elf(<name>
#     SOURCES <files...>             C or assembly (.c, .s, .S)
#     [VRAM <address>]               load address of .text, default 0x80000400
#     [LINKER_SCRIPT <file>]         replaces the default script
#     [CFLAGS <flags...>]            extra compiler flags (e.g. -O2, -mbranch-likely)
#     [INCLUDE_DIRS <dirs...>])
#
# Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf with its relocations kept
# (--emit-relocs), and a target <name> that builds it. The ELF path is stored in
# the target property MIPS_ELF.

find_program(MIPS_CC mips-linux-gnu-gcc)
find_program(MIPS_OBJDUMP mips-linux-gnu-objdump)
find_program(MIPS_OBJCOPY mips-linux-gnu-objcopy)
find_program(MIPS_READELF mips-linux-gnu-readelf)

set(MAVLEN_MIPS_FLAGS
  -EB -march=vr4300 -mfix4300 -mabi=32 -mno-abicalls -fno-pic -G0
  -mno-check-zero-division -ffreestanding -nostdlib -fno-builtin
  -fno-asynchronous-unwind-tables -fno-unwind-tables)

set(MAVLEN_MIPS_LINKER_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/mips.ld.in)

function(mavlen_add_mips_elf name)
  cmake_parse_arguments(M "" "VRAM;LINKER_SCRIPT" "SOURCES;CFLAGS;INCLUDE_DIRS" ${ARGN})
  if(NOT MIPS_CC)
    message(FATAL_ERROR "mips-linux-gnu-gcc not found; run scripts/install-deps.sh")
  endif()
  if(NOT M_VRAM)
    set(M_VRAM 0x80000400)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.mips)
  if(M_LINKER_SCRIPT)
    set(script ${M_LINKER_SCRIPT})
  else()
    set(script ${out_dir}/link.ld)
    set(MIPS_VRAM ${M_VRAM})
    configure_file(${MAVLEN_MIPS_LINKER_TEMPLATE} ${script} @ONLY)
  endif()

  set(include_flags)
  foreach(dir ${M_INCLUDE_DIRS})
    list(APPEND include_flags -I${dir})
  endforeach()

  set(objects)
  foreach(src ${M_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${out_dir}/${stem}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${MIPS_CC} ${MAVLEN_MIPS_FLAGS} ${M_CFLAGS} ${include_flags} -c ${abs} -o ${obj}
      DEPENDS ${abs}
      IMPLICIT_DEPENDS C ${abs}
      COMMENT "MIPS cc ${stem}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${MIPS_CC} ${MAVLEN_MIPS_FLAGS} -static -no-pie -T ${script} -Wl,--emit-relocs -Wl,--no-warn-mismatch -Wl,--build-id=none
            ${objects} -o ${elf}
    DEPENDS ${objects} ${script}
    COMMENT "MIPS ld ${name}.elf"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${elf})
  set_target_properties(${name} PROPERTIES MIPS_ELF ${elf})
endfunction()
