# Compiles one HLSL shader to SPIR-V with glslang and writes it as a C++
# header holding a uint32_t array. With DUAL_SOURCE, the pixel shader's second
# output (location 1) becomes the second source of colour target 0, which
# glslang's HLSL front end cannot declare itself.
# -D GLSLANG, SPIRV_DIS, SPIRV_AS, SOURCE, STAGE, NAME, OUTPUT, DEFINES, DUAL_SOURCE
set(spv ${OUTPUT}.spv)
separate_arguments(defines UNIX_COMMAND "${DEFINES}")
execute_process(
  COMMAND ${GLSLANG} -D -V -S ${STAGE} -e main --target-env vulkan1.1 ${defines} -o ${spv} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "glslang failed for ${SOURCE}:\n${log}")
endif()
if(DUAL_SOURCE)
  execute_process(COMMAND ${SPIRV_DIS} --raw-id ${spv} -o ${spv}.txt RESULT_VARIABLE result)
  file(READ ${spv}.txt text)
  # Outputs and inputs are both decorated; the output is the last one.
  string(REGEX MATCHALL "OpDecorate %[0-9]+ Location 1\n" all "${text}")
  list(GET all -1 last)
  string(REGEX REPLACE "OpDecorate (%[0-9]+) Location 1\n" "OpDecorate \\1 Location 0\nOpDecorate \\1 Index 1\n"
         replaced "${last}")
  string(REPLACE "${last}" "${replaced}" text "${text}")
  file(WRITE ${spv}.txt "${text}")
  execute_process(COMMAND ${SPIRV_AS} --target-env vulkan1.1 ${spv}.txt -o ${spv} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "spirv-as failed for ${SOURCE}")
  endif()
endif()
file(READ ${spv} hex HEX)
string(LENGTH "${hex}" length)
set(words "")
set(i 0)
while(i LESS length)
  # Little-endian words, as SPIR-V is stored on this host.
  string(SUBSTRING "${hex}" ${i} 8 word)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" word "${word}")
  string(APPEND words "0x${word},")
  math(EXPR i "${i} + 8")
endwhile()
file(WRITE ${OUTPUT} "#pragma once\n#include <cstdint>\nconst uint32_t ${NAME}[] = {${words}};\n")
