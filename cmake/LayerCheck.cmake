# cmake -DNM=<nm> -DMODULE=<NAME.o> -DNAMESPACE=<iraf_NAME> -P LayerCheck.cmake
# Fails, and removes MODULE so that the next build tries again, if MODULE
# refers to anything of NAMESPACE: its copy of the IRAF layer lacks the file
# that defines it, which C2D_IRAF_LAYER (iraf/CMakeLists.txt) must list.
# `ld -r` leaves such a symbol undefined without a word, and the module would
# fail only where a task table links it.
execute_process(COMMAND ${NM} -uCj ${MODULE} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]*${NAMESPACE}::[^\n]*" lacking "${undefined}")
if(lacking)
  file(REMOVE ${MODULE})
  list(JOIN lacking "\n" text)
  message(FATAL_ERROR "${MODULE} refers to IRAF-layer code that no file of C2D_IRAF_LAYER "
                      "(iraf/CMakeLists.txt) defines:\n${text}")
endif()
