# Fuzz targets. Each fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput and
# names the libraries it links on one line "// fuzz-libs: <lib> ...". Beside it,
# optionally: fuzz/<name>_seeds.cpp, a program that writes seed inputs into the
# folder given as its argument (run at build time), and fuzz/corpus/<name>/,
# committed seed inputs. A target needs at least one of the two.
#
# mavlen_add_fuzz_targets(LIBFUZZER) (the MAVLEN_FUZZ build): <name>_fuzz
#   linked with libFuzzer, all built by the target fuzz_targets, and
#   <build>/fuzz/targets.txt with one line per target, tab-separated: name,
#   binary, seed folders. scripts/fuzz-smoke.sh runs what that file lists.
# mavlen_add_fuzz_targets(REPLAY) (the normal build): <name>_fuzz_replay runs
#   the seeds through the entry point (fuzz/replay_main.cpp) as the test
#   fuzz_replay.<name>, labelled fuzz, under whatever sanitizers the build uses.

set(MAVLEN_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)

if(MAVLEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MAVLEN_FUZZ needs clang (libFuzzer)")
  endif()
  if(MAVLEN_SANITIZE OR MAVLEN_TSAN)
    message(FATAL_ERROR "MAVLEN_FUZZ brings its own sanitizers")
  endif()
  # The fuzz build holds the fuzz targets and what they link, nothing else.
  set(MAVLEN_BUILD_TESTS OFF)
  set(MAVLEN_BUILD_BENCH OFF)
  # Everything the targets link is instrumented for coverage and checked.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(mavlen_add_fuzz_targets mode)
  if(NOT mode MATCHES "^(LIBFUZZER|REPLAY)$")
    message(FATAL_ERROR "mavlen_add_fuzz_targets: unknown mode ${mode}")
  endif()
  if(mode STREQUAL "LIBFUZZER")
    add_custom_target(fuzz_targets)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${MAVLEN_FUZZ_DIR}/*_fuzz.cpp)
  set(manifest "")
  foreach(source ${sources})
    get_filename_component(file_name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${file_name})
    file(STRINGS ${source} libs_line REGEX "^// fuzz-libs:" LIMIT_COUNT 1)
    string(REGEX REPLACE "^// fuzz-libs:" "" libs "${libs_line}")
    separate_arguments(libs)

    set(corpora "")
    set(corpus_target "")
    if(EXISTS ${MAVLEN_FUZZ_DIR}/${name}_seeds.cpp)
      set(seeds ${name}_fuzz_seeds)
      add_executable(${seeds} ${MAVLEN_FUZZ_DIR}/${name}_seeds.cpp)
      target_include_directories(${seeds} PRIVATE ${MAVLEN_FUZZ_DIR})
      target_link_libraries(${seeds} PRIVATE ${libs} mavlen_warnings)
      set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
      add_custom_command(OUTPUT ${corpus}.stamp
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${corpus}
        COMMAND ${seeds} ${corpus}
        COMMAND ${CMAKE_COMMAND} -E touch ${corpus}.stamp
        DEPENDS ${seeds}
        COMMENT "Seed corpus of the ${name} fuzz target"
        VERBATIM)
      set(corpus_target ${name}_fuzz_corpus)
      add_custom_target(${corpus_target} ALL DEPENDS ${corpus}.stamp)
      list(APPEND corpora ${corpus})
    endif()
    if(IS_DIRECTORY ${MAVLEN_FUZZ_DIR}/corpus/${name})
      list(APPEND corpora ${MAVLEN_FUZZ_DIR}/corpus/${name})
    endif()
    if(NOT corpora)
      message(FATAL_ERROR "fuzz target ${name} has neither ${name}_seeds.cpp nor corpus/${name}/")
    endif()

    if(mode STREQUAL "LIBFUZZER")
      set(target ${name}_fuzz)
      add_executable(${target} ${source})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzz_targets ${target} ${corpus_target})
      list(JOIN corpora "\t" corpus_fields)
      string(APPEND manifest "${name}\t$<TARGET_FILE:${target}>\t${corpus_fields}\n")
    else()
      set(target ${name}_fuzz_replay)
      add_executable(${target} ${source} ${MAVLEN_FUZZ_DIR}/replay_main.cpp)
      add_test(NAME fuzz_replay.${name} COMMAND ${target} ${corpora})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
    endif()
    target_include_directories(${target} PRIVATE ${MAVLEN_FUZZ_DIR})
    target_link_libraries(${target} PRIVATE ${libs} mavlen_warnings)
  endforeach()
  if(mode STREQUAL "LIBFUZZER")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${manifest}")
  endif()
endfunction()
