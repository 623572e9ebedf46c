# cmake -DLIBRARY=<shared object> -DINIT=<PyInit_ name or empty> -DBUNDLES=<Package;...>
#       -DSYMBOLS=<name;...> -P check_exports.cmake
# Checks the dynamic symbol table of a shared object that carries generated bundles: every name of
# SYMBOLS (registration functions, bindings) is exported unmangled, and nothing else leaves the
# object but INIT, the registration function of each of BUNDLES and their method bindings
# (<Pkg>[__<Ns>...]_<Class>_wrapper_<method>). Factories, member-method tables, classes, operator
# adapters and template instances stay private.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIBRARY}")
endif()
foreach(name ${SYMBOLS})
  if(NOT symbols MATCHES "[ \t][TW] ${name}\n")
    message(FATAL_ERROR "${name} is not exported unmangled by ${LIBRARY}")
  endif()
endforeach()

# Nothing of the toolchain's own is allowed either: the version script (mivra_export_only) keeps
# local what the linker adds to a shared object (__bss_start, _edata, _end) as well.
list(JOIN BUNDLES "|" packages)
string(REPLACE "\n" ";" lines "${symbols}")
set(unexpected)
foreach(line ${lines})
  if(NOT line MATCHES "^[0-9a-f]* *([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(type STREQUAL "T")
    if(INIT AND name STREQUAL INIT)
      continue()
    endif()
    if(packages AND name MATCHES "^(${packages})(_register_factories|(__[A-Za-z0-9]+)*_[A-Za-z0-9]+_wrapper_[A-Za-z0-9_]+)$")
      continue()
    endif()
  endif()
  list(APPEND unexpected "${type} ${name}")
endforeach()
if(unexpected)
  list(LENGTH unexpected count)
  list(SUBLIST unexpected 0 20 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports ${count} symbols it must keep private, among them:\n  ${shown}")
endif()
message(STATUS "exports of ${LIBRARY} are as expected")
