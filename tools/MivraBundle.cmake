# mivra_generate_bundle(<Package> DESCRIPTION <file> [DEPENDS <Package>...])
#
# Generates the model classes of one bundle into the build tree, from its description and the
# descriptions of the bundles it builds on (DEPENDS, generated earlier by this function; their
# own dependencies are followed). The generator re-runs when a description or the generator
# changes; a description error stops configuration and build with `file:line: message`.
#
# Results, as variables in the caller's scope and as global properties of the same names:
#   MIVRA_GEN_<Package>_SOURCES      what to compile: batch files, each including several of the
#                                    generated .cpp files (classes, bindings, registration)
#   MIVRA_GEN_<Package>_HEADERS      generated class headers and mivra/<Package>/bundle.h
#   MIVRA_GEN_<Package>_CLASSES      the generated C++ classes, fully qualified
#   MIVRA_GEN_<Package>_INCLUDE_DIRS include directories of this bundle and of those below it
#   MIVRA_GEN_<Package>_SWIG_TYPES   SWIG fragment with the %shared_ptr lines
#   MIVRA_GEN_<Package>_SWIG_CLASSES SWIG fragment with the class declarations and Python names
# Targets:
#   mivra_generate_<Package>         runs the generator
#   mivra_generated_<Package>        INTERFACE library: include directories, mivra_runtime, and
#                                    the order dependency on the generation of this bundle and
#                                    of those below it. Link it from the bundle's library.

set(MIVRA_GENERATOR_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MIVRA_GENERATOR_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/generate_bundle.py)
set(MIVRA_GENERATED_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/mivragen/include)
file(GLOB MIVRA_GENERATOR_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/generate_bundle.py
     ${CMAKE_CURRENT_LIST_DIR}/mivragen/*.py
     ${CMAKE_CURRENT_LIST_DIR}/mivragen/include/mivra/Generated/*.h)

# Classes per compiled unit of generated code. Every generated source parses the same runtime
# and standard headers and instantiates the same templates, which costs far more than its own
# code: a batch compiles many of them at the cost of a few. 1 compiles each on its own.
set(MIVRA_GENERATED_BATCH_SIZE 16 CACHE STRING "Generated sources compiled together in one unit")

# mivra_generated_batches(<result variable> <directory> <Package> <sources...>)
# Writes <directory>/<Package>_<n>.cpp, each including a run of the sources (at most
# MIVRA_GENERATED_BATCH_SIZE, in the given order, runs of even length), and sets the result to
# their paths. A batch file is rewritten only when its text changes; the compiler's dependency
# file tracks the sources it includes, so a regenerated class recompiles its batch only. The
# generated code keeps no helpers in anonymous namespaces or static functions that could clash
# within a batch. Outside Debug builds it carries line tables only (-g1): backtraces and
# profiles still name file and line, at two thirds of the compile time of full -g.
function(mivra_generated_batches result dir package)
  set(sources ${ARGN})
  list(LENGTH sources count)
  set(size ${MIVRA_GENERATED_BATCH_SIZE})
  if(size LESS 1)
    set(size 1)
  endif()
  math(EXPR batches "(${count} + ${size} - 1) / ${size}")
  set(files)
  set(index 0)
  foreach(batch RANGE 1 ${batches})
    # Runs of even length: the first (count % batches) runs take one source more.
    math(EXPR length "${count} / ${batches}")
    math(EXPR longer "${count} % ${batches}")
    if(batch LESS_EQUAL longer)
      math(EXPR length "${length} + 1")
    endif()
    set(text "// Written by mivra_generate_bundle: a batch of the generated sources of ${package}.\n")
    foreach(i RANGE 1 ${length})
      list(GET sources ${index} source)
      string(APPEND text "#include \"${source}\"\n")
      math(EXPR index "${index} + 1")
    endforeach()
    set(file ${dir}/${package}_${batch}.cpp)
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${file} "${text}")
    endif()
    list(APPEND files ${file})
  endforeach()
  set_source_files_properties(${files} PROPERTIES
    COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-g1>")
  set(${result} ${files} PARENT_SCOPE)
endfunction()

function(mivra_generate_bundle package)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "DEPENDS" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "mivra_generate_bundle(${package}): DESCRIPTION is required")
  endif()
  get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)

  # The descriptions of every bundle below this one, nearest first.
  set(descriptions ${description})
  set(include_dirs)
  set(generate_targets)
  set(pending ${ARG_DEPENDS})
  set(seen)
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_property(dep_description GLOBAL PROPERTY MIVRA_GEN_${dep}_DESCRIPTION)
    if(NOT dep_description)
      message(FATAL_ERROR "mivra_generate_bundle(${package}): bundle ${dep} must be generated first")
    endif()
    get_property(dep_depends GLOBAL PROPERTY MIVRA_GEN_${dep}_DEPENDS)
    list(APPEND descriptions ${dep_description})
    list(APPEND include_dirs ${CMAKE_BINARY_DIR}/mivragen/${dep}/include)
    list(APPEND generate_targets mivra_generate_${dep})
    list(APPEND pending ${dep_depends})
  endwhile()

  # Generated into one place per bundle, whichever directory asks for it.
  set(out_dir ${CMAKE_BINARY_DIR}/mivragen/${package})
  set(stamp ${out_dir}/generated.stamp)
  set(generate ${Python3_EXECUTABLE} ${MIVRA_GENERATOR_SCRIPT} --package ${package} --out ${out_dir})

  # The file list is needed now; a changed description re-runs this listing.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${descriptions} ${MIVRA_GENERATOR_SOURCES})
  # The generator's own `file:line: message` lines go straight to stderr, unwrapped.
  execute_process(COMMAND ${generate} --list ${descriptions}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The model-class description of ${package} is invalid (see above)")
  endif()
  string(STRIP "${listing}" listing)
  string(REPLACE "\n" ";" files "${listing}")

  set(sources)
  set(headers)
  set(classes)
  foreach(f ${files})
    string(FIND "${f}" "${out_dir}/include/" in_include)
    if(f MATCHES "\\.cpp$")
      list(APPEND sources ${f})
    elseif(f MATCHES "\\.h$" AND in_include EQUAL 0)
      list(APPEND headers ${f})
      file(RELATIVE_PATH rel ${out_dir}/include ${f})
      string(REGEX REPLACE "\\.h$" "" rel ${rel})
      if(NOT rel STREQUAL "mivra/${package}/bundle")
        string(REPLACE "/" "::" cls ${rel})
        string(REGEX REPLACE "^mivra::" "Mivra::" cls ${cls})
        list(APPEND classes ${cls})
      endif()
    endif()
  endforeach()

  # What is compiled: the generated sources in a few batches (see mivra_generated_batches).
  mivra_generated_batches(sources ${out_dir}/batches ${package} ${sources})

  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${files}
    COMMAND ${generate} --stamp ${stamp} ${descriptions}
    DEPENDS ${descriptions} ${MIVRA_GENERATOR_SOURCES}
    COMMENT "Generating the model classes of ${package}"
    VERBATIM)
  add_custom_target(mivra_generate_${package} DEPENDS ${stamp})
  if(generate_targets)
    add_dependencies(mivra_generate_${package} ${generate_targets})
  endif()

  add_library(mivra_generated_${package} INTERFACE)
  target_include_directories(mivra_generated_${package} INTERFACE
    ${out_dir}/include ${include_dirs} ${MIVRA_GENERATED_SUPPORT_DIR})
  target_link_libraries(mivra_generated_${package} INTERFACE mivra_runtime)
  add_dependencies(mivra_generated_${package} mivra_generate_${package})

  list(PREPEND include_dirs ${out_dir}/include)
  set(swig_types ${out_dir}/swig/${package}_types.i)
  set(swig_classes ${out_dir}/swig/${package}_classes.i)
  foreach(pair SOURCES:sources HEADERS:headers CLASSES:classes INCLUDE_DIRS:include_dirs
               SWIG_TYPES:swig_types SWIG_CLASSES:swig_classes DESCRIPTION:description
               DEPENDS:ARG_DEPENDS)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 var)
    set_property(GLOBAL PROPERTY MIVRA_GEN_${package}_${name} "${${var}}")
    set(MIVRA_GEN_${package}_${name} "${${var}}" PARENT_SCOPE)
  endforeach()
endfunction()
