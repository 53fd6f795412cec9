# Target helpers: every library and test of the shell gets the same warnings and standard.

set(FERNQUILL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false -Wrestrict overlaps in std::string concatenation at -O3 (its bug 105329).
  list(APPEND FERNQUILL_WARNINGS -Wno-restrict)
endif()

# fq_library(<name> SOURCES <files...> DEPS <targets...>)
function(fq_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${FERNQUILL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# fq_test(<name> SOURCES <files...> DEPS <targets...>): one GoogleTest program, one CTest entry.
function(fq_test name)
  if(NOT FERNQUILL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${FERNQUILL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# fq_embed_assets(<target> <symbol prefix> <folder>): a library holding the folder's files as
# an asset table, rebuilt when any file of the folder changes.
function(fq_embed_assets target prefix folder)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${folder}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${prefix}")
  add_custom_command(
    OUTPUT "${out}/${prefix}.cpp" "${out}/${prefix}.S" "${out}/${prefix}.bin"
    COMMAND embed_assets "${folder}" "${out}" "${prefix}"
    DEPENDS embed_assets ${inputs}
    COMMENT "Compressing ${folder} into the asset table ${prefix}"
    VERBATIM)
  add_library(${target} STATIC "${out}/${prefix}.cpp" "${out}/${prefix}.S")
  set_source_files_properties("${out}/${prefix}.S" PROPERTIES OBJECT_DEPENDS "${out}/${prefix}.bin")
  target_link_libraries(${target} PUBLIC fq_origin)
endfunction()
