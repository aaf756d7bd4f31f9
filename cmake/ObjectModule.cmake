# object_module(NAME SOURCES... [ARCHIVES libraries...])
# Builds the sources as an OBJECT library NAME_parts and links them with `ld -r`
# into one relocatable object NAME.o under <build>/modules: the form in which
# IRAF code links a routine of ours. From the static libraries ARCHIVES,
# `ld -r` adds the members that define what the module refers to, and what
# those refer to in turn, no others. Add $<TARGET_OBJECTS:NAME_parts> to the
# library that uses the routines, so each source is compiled once.
function(object_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ARCHIVES")
  add_library(${name}_parts OBJECT ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${name}_parts PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}_parts PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(archives)
  foreach(a ${arg_ARCHIVES})
    list(APPEND archives $<TARGET_FILE:${a}>)
  endforeach()
  set(out ${PROJECT_BINARY_DIR}/modules/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/modules
    COMMAND ${CMAKE_LINKER} -r -o ${out} $<TARGET_OBJECTS:${name}_parts> ${archives}
    DEPENDS ${name}_parts $<TARGET_OBJECTS:${name}_parts> ${arg_ARCHIVES}
    COMMAND_EXPAND_LISTS
    COMMENT "Relocatable object module ${name}.o")
  add_custom_target(${name}_module ALL DEPENDS ${out})
endfunction()

# iraf_module(NAME SOURCES...): the object module of a companion task's
# procedure, with a copy of the IRAF layer of its own (why: README.md,
# Layout). The sources, and the layer (C2D_IRAF_LAYER, iraf/CMakeLists.txt)
# as the static library NAME_layer, are compiled with the namespace iraf
# renamed iraf_NAME; the module takes the layer files it uses. The build
# fails if the module still refers to anything of iraf_NAME: a layer file
# missing from C2D_IRAF_LAYER.
function(iraf_module name)
  add_library(${name}_layer STATIC ${C2D_IRAF_LAYER})
  target_include_directories(${name}_layer PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}_layer PROPERTIES POSITION_INDEPENDENT_CODE ON)
  object_module(${name} ${ARGN} ARCHIVES ${name}_layer)
  foreach(t ${name}_parts ${name}_layer)
    target_compile_definitions(${t} PRIVATE iraf=iraf_${name})
    target_link_libraries(${t} PRIVATE iraf_vos)
  endforeach()
  set(out ${PROJECT_BINARY_DIR}/modules/${name}.o)
  add_custom_command(OUTPUT ${out} APPEND
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=${out} -DNAMESPACE=iraf_${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
endfunction()
