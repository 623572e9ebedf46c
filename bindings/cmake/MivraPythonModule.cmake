# mivra_add_python_module(<name>
#     INTERFACE <file.i>                 the module's interface file
#     [OUTPUT_DIR <dir>]                 where _<name>.so and <name>.py go (default: MIVRA_PYTHON_DIR)
#     [LIBS <targets...>]                libraries the module is linked with
#     [WHOLE_ARCHIVE <targets...>]       libraries linked whole, so that registration functions and
#                                        static tables that nothing references are kept
#     [SWIG_INCLUDE_DIRS <dirs...>]      extra directories searched by SWIG (generated .i files)
#     [IMPORTS <modules...>]             modules whose interfaces this one %imports (kernelmod):
#                                        SWIG also searches their include directories
#     [EXPORTS <names or patterns...>]   what the module exports beside PyInit__<name>
#                                        (linker version-script globs)
#     [DEPENDS <files or targets...>])   what must exist before SWIG runs (generators)
#
# Runs SWIG in its default proxy mode (static methods also as module functions) and builds the
# extension module _<name>.so. The module carries its own copy of every library it links, all
# compiled with hidden visibility; its version script keeps everything but PyInit__<name> and
# EXPORTS local, so one module's copy of a symbol never interposes another module's, and nm -D
# shows what callers outside the system may use. -Bsymbolic binds what stays exported to the
# module's own copy.
function(mivra_add_python_module name)
  cmake_parse_arguments(ARG "" "INTERFACE;OUTPUT_DIR" "LIBS;WHOLE_ARCHIVE;SWIG_INCLUDE_DIRS;IMPORTS;EXPORTS;DEPENDS" ${ARGN})
  if(NOT ARG_INTERFACE)
    message(FATAL_ERROR "mivra_add_python_module(${name}): INTERFACE is required")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${MIVRA_PYTHON_DIR})
  endif()
  get_filename_component(interface ${ARG_INTERFACE} ABSOLUTE)

  set(target _${name})
  set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/swig/${name})
  set(wrapper ${work_dir}/${name}_wrap.cxx)
  set(proxy ${ARG_OUTPUT_DIR}/${name}.py)
  file(MAKE_DIRECTORY ${work_dir} ${ARG_OUTPUT_DIR})

  add_library(${target} MODULE ${wrapper})
  # The include directories of the target, its libraries' included, are SWIG's search path too.
  target_include_directories(${target} PRIVATE ${MIVRA_BINDINGS_DIR} ${work_dir} ${ARG_SWIG_INCLUDE_DIRS})
  # The archive path between the flags loads every member; the target name after them brings
  # the library's usage requirements and its place in the build order. (CMake's WHOLE_ARCHIVE
  # link feature refuses a library that also arrives through another library's dependencies.)
  foreach(lib ${ARG_WHOLE_ARCHIVE})
    target_link_libraries(${target} PRIVATE
      -Wl,--whole-archive "$<TARGET_FILE:${lib}>" -Wl,--no-whole-archive ${lib})
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Python3::Module)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  mivra_export_only(${target} PyInit_${target} ${ARG_EXPORTS})
  # The generated wrapper is not ours to keep warning-free: it casts between function types by
  # design and leaves parameters unused. It is glue, and by far the largest source of the build
  # (a bundle module's runs to hundreds of thousands of lines): outside Debug builds it is
  # compiled without optimisation or debug information, which takes about a third of the time of
  # -O2 -g; its calls only convert arguments and results around the optimised bundle code.
  set_source_files_properties(${wrapper} PROPERTIES
    COMPILE_OPTIONS "-Wno-cast-function-type;-Wno-unused-parameter;-Wno-missing-field-initializers;-O0;$<$<NOT:$<CONFIG:Debug>>:-g0>")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})

  set(include_dirs "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  foreach(imported ${ARG_IMPORTS})
    list(APPEND include_dirs "$<TARGET_PROPERTY:_${imported},INCLUDE_DIRECTORIES>")
  endforeach()
  add_custom_command(
    OUTPUT ${wrapper} ${proxy}
    COMMAND ${SWIG_EXECUTABLE} -c++ -python -flatstaticmethod -DSWIGWORDSIZE64
            "-I$<JOIN:$<REMOVE_DUPLICATES:${include_dirs}>,;-I>"
            -outdir ${ARG_OUTPUT_DIR} -o ${wrapper}
            -MMD -MF ${wrapper}.d
            ${interface}
    DEPFILE ${wrapper}.d
    MAIN_DEPENDENCY ${interface}
    DEPENDS ${ARG_DEPENDS}
    COMMAND_EXPAND_LISTS
    COMMENT "SWIG: generating the ${name} module"
    VERBATIM)
endfunction()

# mivra_add_bundle_module(<name>
#     BUNDLE <Package>                   the bundle whose classes the module exposes
#     LIBS <object libraries...>         the OBJECT libraries of that bundle and of every bundle it
#                                        carries (compiled once, linked whole)
#     [INTERFACE <file.i>]               default: <bindings>/<name>/<name>.i
#     [OUTPUT_DIR <dir>]                 default: MIVRA_PYTHON_DIR
#     [TESTS <dir>])                     its pytest directory, run by CTest as <name>_pytest
#
# A bundle module: SWIG sees the generated declarations of the bundle and of every bundle below
# it (followed through the generator's DEPENDS), the module imports kernelmod, and CTest checks
# with nm -D (<name>_exports) that it exports the registration function of every bundle it
# carries and nothing else but those bundles' method bindings and PyInit__<name>.
function(mivra_add_bundle_module name)
  cmake_parse_arguments(ARG "" "BUNDLE;INTERFACE;OUTPUT_DIR;TESTS" "LIBS" ${ARGN})
  if(NOT ARG_BUNDLE)
    message(FATAL_ERROR "mivra_add_bundle_module(${name}): BUNDLE is required")
  endif()
  if(NOT ARG_INTERFACE)
    set(ARG_INTERFACE ${MIVRA_BINDINGS_DIR}/${name}/${name}.i)
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${MIVRA_PYTHON_DIR})
  endif()

  # The bundle and everything below it.
  set(bundles)
  set(pending ${ARG_BUNDLE})
  while(pending)
    list(POP_FRONT pending bundle)
    if(bundle IN_LIST bundles)
      continue()
    endif()
    get_property(description GLOBAL PROPERTY MIVRA_GEN_${bundle}_DESCRIPTION)
    if(NOT description)
      message(FATAL_ERROR "mivra_add_bundle_module(${name}): bundle ${bundle} is not generated")
    endif()
    list(APPEND bundles ${bundle})
    get_property(depends GLOBAL PROPERTY MIVRA_GEN_${bundle}_DEPENDS)
    list(APPEND pending ${depends})
  endwhile()

  set(swig_dirs)
  set(exports)
  set(bindings)
  foreach(bundle ${bundles})
    get_property(swig_types GLOBAL PROPERTY MIVRA_GEN_${bundle}_SWIG_TYPES)
    get_filename_component(swig_dir ${swig_types} DIRECTORY)
    list(APPEND swig_dirs ${swig_dir})
    list(APPEND exports ${bundle}_register_factories)
    # <Pkg>[__<Ns>...]_<Class>_wrapper_<method>
    list(APPEND bindings "${bundle}_*_wrapper_*")
  endforeach()

  mivra_add_python_module(${name}
    INTERFACE ${ARG_INTERFACE}
    OUTPUT_DIR ${ARG_OUTPUT_DIR}
    LIBS ${ARG_LIBS}
    SWIG_INCLUDE_DIRS ${swig_dirs}
    IMPORTS kernelmod
    EXPORTS ${exports} ${bindings}
    DEPENDS mivra_generate_${ARG_BUNDLE})

  if(MIVRA_BUILD_TESTS)
    add_test(NAME ${name}_exports
             COMMAND ${CMAKE_COMMAND} "-DLIBRARY=$<TARGET_FILE:_${name}>" -DINIT=PyInit__${name}
                     "-DBUNDLES=${bundles}" "-DSYMBOLS=${exports}"
                     -P ${MIVRA_GENERATOR_DIR}/check_exports.cmake)
    if(ARG_TESTS)
      mivra_add_pytest(${name}_pytest ${ARG_TESTS})
      # The modules, and the fixtures that bundle-module tests share.
      set_property(TEST ${name}_pytest APPEND PROPERTY ENVIRONMENT
                   "PYTHONPATH=${ARG_OUTPUT_DIR}:${MIVRA_BINDINGS_DIR}/testing")
    endif()
  endif()
endfunction()
