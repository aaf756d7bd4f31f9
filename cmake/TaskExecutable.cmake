# task_executable(NAME SOURCES... [MODULES modules...]): the IRAF task
# executable NAME.e in the package directory, linking the object modules
# MODULES (built by object_module) as they are, so the executable is the
# proof that they link together. libex.a carries a stray sysruk_: the build
# fails unless the executable offers the one of NAME.cpp.
function(task_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MODULES")
  set(objects)
  foreach(m ${arg_MODULES})
    list(APPEND objects ${PROJECT_BINARY_DIR}/modules/${m}.o)
  endforeach()
  set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS} ${objects})
  foreach(m ${arg_MODULES})
    add_dependencies(${name} ${m}_module)
  endforeach()
  set_target_properties(${name} PROPERTIES SUFFIX ".e" RUNTIME_OUTPUT_DIRECTORY ${C2D_PKG_DIR})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND sh -c "nm $<TARGET_FILE:${name}> | grep -q ' T sysruk_$' && objdump -t $<TARGET_FILE:${name}> | grep -q '${name}.cpp' || { echo '${name}.e: sysruk_ is not ours'; exit 1; }"
    VERBATIM)
endfunction()
