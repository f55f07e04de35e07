# The compiled C programs whose words the decoder tests and the decoder
# benchmark read: integer, floating-point, switch and 64-bit code.
#
# translator_add_programs(<prefix> <elfs-var> <targets-var>) builds each as
# <prefix>_<program>.elf and returns the ELF paths and their targets.
set(TRANSLATOR_PROGRAMS_DIR ${CMAKE_CURRENT_LIST_DIR}/programs)

function(translator_add_programs prefix elfs_var targets_var)
  set(flags_integer -O2)
  set(flags_integer_O0 -O0)
  set(flags_floating -O2 -fno-math-errno)
  set(flags_floating_O0 -O0 -fno-math-errno)
  set(flags_switches -O2)
  set(flags_wide -O2 -mabi=o64)
  set(elfs)
  set(targets)
  foreach(program integer integer_O0 floating floating_O0 switches wide)
    string(REGEX REPLACE "_O0$" "" source ${program})
    mavlen_add_mips_elf(${prefix}_${program} SOURCES ${TRANSLATOR_PROGRAMS_DIR}/${source}.c CFLAGS ${flags_${program}})
    get_target_property(elf ${prefix}_${program} MIPS_ELF)
    list(APPEND elfs ${elf})
    list(APPEND targets ${prefix}_${program})
  endforeach()
  set(${elfs_var} ${elfs} PARENT_SCOPE)
  set(${targets_var} ${targets} PARENT_SCOPE)
endfunction()
