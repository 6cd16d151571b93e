# quil_warnings(target): the warning set every target of ours builds with.
function(quil_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports a false -Wrestrict inside libstdc++ for "literal" + std::string&&
  # (GCC bug 105329); every such concatenation would fail a Release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# quil_test(name [PROCESSES] SOURCES... LIBS... [LABELS...]): a GoogleTest executable registered with
# ctest, one ctest test per test case. Tests run from their own build folder; a test that needs a
# private data folder makes one itself. PROCESSES: its tests start GL programs or windows (each with
# the software rasteriser's threads): they run one at a time and hold two of ctest's -j slots, so a
# parallel run does not oversubscribe the CPU under them.
function(quil_test name)
  cmake_parse_arguments(QT "PROCESSES" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main)
  quil_warnings(${name})
  # An empty LABELS value would vanish from the flattened list and take the next name as its value.
  set(props)
  if(QT_LABELS)
    list(APPEND props LABELS "${QT_LABELS}")
  endif()
  if(QT_PROCESSES)
    list(APPEND props RESOURCE_LOCK quil_gl_processes PROCESSORS 2)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
endfunction()
