# cmake -DLIBRARY=<shared object> -DSYMBOLS=<name;...> -P check_exports.cmake
# Checks the dynamic symbol table of a shared object that carries generated bundles: every name of
# SYMBOLS (registration functions, bindings) is exported unmangled, and the factories and
# member-method tables stay private.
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
foreach(fragment __methodMap __factory__create)
  string(FIND "${symbols}" "${fragment}" pos)
  if(NOT pos EQUAL -1)
    message(FATAL_ERROR "${fragment} symbols must stay private to ${LIBRARY}")
  endif()
endforeach()
message(STATUS "exports of ${LIBRARY} are as expected")
