# object_module(NAME SOURCES...)
# Builds the sources as an OBJECT library NAME_parts and links them with `ld -r`
# into one relocatable object NAME.o under <build>/modules: the form in which
# IRAF code links a routine of ours. Add $<TARGET_OBJECTS:NAME_parts> to the
# library that uses the routines, so each source is compiled once.
function(object_module name)
  add_library(${name}_parts OBJECT ${ARGN})
  target_include_directories(${name}_parts PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}_parts PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(out ${PROJECT_BINARY_DIR}/modules/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/modules
    COMMAND ${CMAKE_LINKER} -r -o ${out} $<TARGET_OBJECTS:${name}_parts>
    DEPENDS ${name}_parts $<TARGET_OBJECTS:${name}_parts>
    COMMAND_EXPAND_LISTS
    COMMENT "Relocatable object module ${name}.o")
  add_custom_target(${name}_module ALL DEPENDS ${out})
endfunction()

# iraf_module(NAME SOURCES...): an object module that carries IRAF-layer
# sources (iraf/*.cpp; the companion tasks take the whole layer,
# C2D_IRAF_LAYER) among SOURCES. They are compiled with the
# namespace iraf renamed iraf_NAME, so each module holds a copy of its own:
# it refers to nothing of the package but what it names, and two modules in
# one program define no symbol twice. (Localising the symbols after the link
# instead breaks the COMDAT groups of inline code.)
function(iraf_module name)
  object_module(${name} ${ARGN})
  target_compile_definitions(${name}_parts PRIVATE iraf=iraf_${name})
  target_link_libraries(${name}_parts PRIVATE iraf_vos)
endfunction()
