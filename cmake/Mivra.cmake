# Helpers shared by every component's CMakeLists.txt.

# mivra_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers it with CTest.
function(mivra_add_gtest name)
  if(NOT MIVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test code is compiled without optimisation (half the compile time of -O2); the code under
  # test keeps its own flags in its libraries.
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(MIVRA_SANITIZE)
    # Instrumented frames take several times the stack: the deepest models that the nesting
    # limits admit need more than the usual 8 MB.
    add_test(NAME ${name} COMMAND sh -c "ulimit -s 65536 && exec \"$0\"" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "MIVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};MIVRA_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()

# mivra_add_pytest(<name> <test directory>)
# Runs a pytest directory against the modules in build/python.
function(mivra_add_pytest name dir)
  if(NOT MIVRA_BUILD_TESTS)
    return()
  endif()
  set(env "PYTHONPATH=${MIVRA_PYTHON_DIR}" "PYTHONDONTWRITEBYTECODE=1"
          "MIVRA_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(MIVRA_SANITIZE)
    # The interpreter itself is not instrumented: the runtimes must be loaded first.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE ubsan_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${asan_lib}:${ubsan_lib}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(command ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${dir})
  if(MIVRA_SANITIZE)
    set(command sh -c "ulimit -s 65536 && exec \"$0\" \"$@\"" ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# mivra_export_only(<target> <names or globs...>)
# Links a shared object with a version script that exports the given symbols (those compiled with
# default visibility) and keeps everything else local. Hidden visibility alone leaves the template
# instances of the standard library exported, since its headers give them default visibility.
function(mivra_export_only target)
  set(script "{\n  global:\n")
  foreach(symbol ${ARGN})
    string(APPEND script "    ${symbol};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${file} CONTENT "${script}")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
