# Compiles one fixed program from HLSL to SPIR-V with glslang, optimises and
# strips it with spirv-opt, validates it with spirv-val and writes it as a
# header holding a uint32_t array.
# -D GLSLANG, SPIRV_OPT, SPIRV_VAL, SOURCE, STAGE, ENTRY, NAME, OUTPUT, SPV, DEFINES, INVERT_Y
set(raw ${SPV}.raw)
separate_arguments(defines UNIX_COMMAND "${DEFINES}")
set(extra)
if(INVERT_Y)
  # Vulkan's clip space points y downwards.
  list(APPEND extra --invert-y)
endif()
execute_process(
  COMMAND ${GLSLANG} -D -V -S ${STAGE} -e ${ENTRY} --target-env vulkan1.1 --hlsl-offsets ${extra} ${defines}
          -o ${raw} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "glslang failed for ${SOURCE} (${NAME}):\n${log}")
endif()
execute_process(COMMAND ${SPIRV_OPT} -O --strip-debug --target-env=vulkan1.1 ${raw} -o ${SPV}
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "spirv-opt failed for ${NAME}:\n${log}")
endif()
execute_process(COMMAND ${SPIRV_VAL} --target-env vulkan1.1 ${SPV}
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "spirv-val rejected ${NAME}:\n${log}")
endif()
file(READ ${SPV} hex HEX)
# Little-endian words, as SPIR-V is stored on this host.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1," words "${hex}")
file(WRITE ${OUTPUT} "#pragma once\n#include <cstdint>\nalignas(4) static const uint32_t ${NAME}SPIRV[] = {${words}};\n")
