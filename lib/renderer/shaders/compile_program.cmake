# Compiles one fixed program from HLSL to SPIR-V with glslang, optimises and
# strips it with spirv-opt, validates it with spirv-val and writes it as a
# header holding a uint32_t array.
# -D GLSLANG, SPIRV_OPT, SPIRV_VAL, SOURCE, STAGE, ENTRY, NAME, OUTPUT, SPV, DEFINES, INVERT_Y,
#    WRITE_ONLY_IMAGES, SPIRV_DIS, SPIRV_AS
# With WRITE_ONLY_IMAGES the storage images and texel buffers lose the format
# glslang infers from their element type (it offers no attribute to set one), so
# that they can be written through views of any format; only programs that never
# read them may ask for it.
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
if(WRITE_ONLY_IMAGES)
  execute_process(COMMAND ${SPIRV_DIS} --raw-id ${raw} -o ${raw}.txt RESULT_VARIABLE result)
  file(READ ${raw}.txt text)
  string(REGEX REPLACE "(OpTypeImage %[0-9]+ [A-Za-z0-9]+ [0-9] [0-9] [0-9] 2) [A-Za-z0-9]+" "\\1 Unknown" text "${text}")
  string(REPLACE "OpCapability Shader\n" "OpCapability Shader\nOpCapability StorageImageWriteWithoutFormat\n" text "${text}")
  file(WRITE ${raw}.txt "${text}")
  execute_process(COMMAND ${SPIRV_AS} --target-env vulkan1.1 ${raw}.txt -o ${raw} RESULT_VARIABLE result
    OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "spirv-as failed for ${NAME}:\n${log}")
  endif()
  # Images that differed only in their format are now one type twice.
  execute_process(COMMAND ${SPIRV_OPT} --skip-validation --remove-duplicates ${raw} -o ${raw}
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "spirv-opt failed to merge the image types of ${NAME}:\n${log}")
  endif()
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
