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

# Compiles each source to <out_dir>/<file name>.o and appends the objects to the
# list variable <out_var>.
function(_mavlen_mips_compile out_var out_dir)
  cmake_parse_arguments(C "" "" "SOURCES;FLAGS" ${ARGN})
  set(objects ${${out_var}})
  foreach(src ${C_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${out_dir}/${stem}.o)
    # Headers count too: Ninja reads the compiler's dependency file.
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set(header_deps DEPFILE ${obj}.d)
      set(depfile_flags -MD -MF ${obj}.d)
    else()
      set(header_deps IMPLICIT_DEPENDS C ${abs})
      set(depfile_flags)
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${MIPS_CC} ${C_FLAGS} ${depfile_flags} -c ${abs} -o ${obj}
      DEPENDS ${abs}
      ${header_deps}
      COMMENT "MIPS cc ${stem}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# Links the objects into ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf; adds the target
# <name> with the ELF path in its MIPS_ELF property.
function(_mavlen_mips_link name script)
  cmake_parse_arguments(L "" "" "OBJECTS;FLAGS" ${ARGN})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${MIPS_CC} ${L_FLAGS} -T ${script} -Wl,--build-id=none ${L_OBJECTS} -o ${elf}
    DEPENDS ${L_OBJECTS} ${script}
    COMMENT "MIPS ld ${name}.elf"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${elf})
  set_target_properties(${name} PROPERTIES MIPS_ELF ${elf})
endfunction()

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
  _mavlen_mips_compile(objects ${out_dir}
    SOURCES ${M_SOURCES} FLAGS ${MAVLEN_MIPS_FLAGS} ${M_CFLAGS} ${include_flags})
  _mavlen_mips_link(${name} ${script} OBJECTS ${objects}
    FLAGS ${MAVLEN_MIPS_FLAGS} -static -no-pie -Wl,--emit-relocs -Wl,--no-warn-mismatch)
endfunction()

# An oracle made of the cross compiler's own libgcc routines.
#
# mavlen_add_mips_libgcc_oracle(<name>
#     MEMBERS <archive members...>   e.g. _udivdi3.o
#     [SOURCES <files...>])          drivers, built for the compiler's own target
#
# libgcc is built for mips32r2 with abicalls, so it cannot join the VR4300
# programs above; its members are linked with the given drivers alone into
# ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf (code at 0x80000400). Callers enter each
# routine with $t9 holding its address, as the abicalls convention requires.
# The ELF path is in the target property MIPS_ELF.
find_program(MIPS_AR mips-linux-gnu-ar)
set(MAVLEN_MIPS_LIBGCC_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mips_libgcc.ld)

function(mavlen_add_mips_libgcc_oracle name)
  cmake_parse_arguments(M "" "" "MEMBERS;SOURCES" ${ARGN})
  if(NOT MIPS_CC OR NOT MIPS_AR)
    message(FATAL_ERROR "mips-linux-gnu-gcc or mips-linux-gnu-ar not found; run scripts/install-deps.sh")
  endif()
  execute_process(COMMAND ${MIPS_CC} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${libgcc}")
    message(FATAL_ERROR "the cross compiler's libgcc.a was not found")
  endif()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.mips)
  set(objects)
  foreach(member ${M_MEMBERS})
    list(APPEND objects ${out_dir}/${member})
  endforeach()
  add_custom_command(
    OUTPUT ${objects}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E chdir ${out_dir} ${MIPS_AR} x ${libgcc} ${M_MEMBERS}
    DEPENDS ${libgcc}
    COMMENT "MIPS libgcc members for ${name}"
    VERBATIM)
  _mavlen_mips_compile(objects ${out_dir} SOURCES ${M_SOURCES} FLAGS -EB -ffreestanding -nostdlib)
  _mavlen_mips_link(${name} ${MAVLEN_MIPS_LIBGCC_SCRIPT} OBJECTS ${objects} FLAGS -EB -static -nostdlib)
endfunction()
