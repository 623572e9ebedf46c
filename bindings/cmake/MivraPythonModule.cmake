# mivra_add_python_module(<name>
#     INTERFACE <file.i>                 the module's interface file
#     [OUTPUT_DIR <dir>]                 where _<name>.so and <name>.py go (default: MIVRA_PYTHON_DIR)
#     [LIBS <targets...>]                libraries the module is linked with
#     [WHOLE_ARCHIVE <targets...>]       libraries linked whole, so that registration functions and
#                                        static tables that nothing references are kept
#     [SWIG_INCLUDE_DIRS <dirs...>]      extra directories searched by SWIG (generated .i files)
#     [DEPENDS <files or targets...>])   what must exist before SWIG runs (generators)
#
# Runs SWIG in its default proxy mode and builds the extension module _<name>.so. The module
# carries its own copy of every library it links: it is linked with -Bsymbolic, so one module's
# copy of a symbol never interposes another module's, and the exported symbols (registration
# functions, method bindings) stay visible to nm -D.
function(mivra_add_python_module name)
  cmake_parse_arguments(ARG "" "INTERFACE;OUTPUT_DIR" "LIBS;WHOLE_ARCHIVE;SWIG_INCLUDE_DIRS;DEPENDS" ${ARGN})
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
  target_include_directories(${target} PRIVATE ${MIVRA_BINDINGS_DIR} ${ARG_SWIG_INCLUDE_DIRS})
  foreach(lib ${ARG_WHOLE_ARCHIVE})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Python3::Module)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  # The generated wrapper is not ours to keep warning-free: it casts between function types by
  # design and leaves parameters unused.
  set_source_files_properties(${wrapper} PROPERTIES
    COMPILE_OPTIONS "-Wno-cast-function-type;-Wno-unused-parameter;-Wno-missing-field-initializers")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})

  set(include_dirs "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  add_custom_command(
    OUTPUT ${wrapper} ${proxy}
    COMMAND ${SWIG_EXECUTABLE} -c++ -python -DSWIGWORDSIZE64
            "-I$<JOIN:${include_dirs},;-I>"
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
