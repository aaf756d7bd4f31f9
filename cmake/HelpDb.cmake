# cmake -DPKG=<pkgdir> -DWORK=<dir> -P HelpDb.cmake
# Compiles the package's help database <pkgdir>/helpdb.mip from <pkgdir>/root.hd
# with IRAF's own mkhelpdb (package softools) under the CL. The database keeps
# the logical directory bdecomp$, so it stays valid wherever the CL sets it.
# irafcl exits 0 whatever happens, so success is read from mkhelpdb's summary.
set(script ${WORK}/mkhelpdb.cl)
file(WRITE ${script} "set bdecomp = \"${PKG}/\"
softools
mkhelpdb helpdir=\"bdecomp$root.hd\" helpdb=\"bdecomp$helpdb.mip\"
logout
")
file(REMOVE ${PKG}/helpdb.mip)
file(MAKE_DIRECTORY ${WORK}/clhome)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/clhome USER=build
          timeout -k 5 120 irafcl -f ${script}
  WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT EXISTS ${PKG}/helpdb.mip OR NOT out MATCHES "bdecomp \\(bdecomp\\$bdecomp.hd\\): [1-9]")
  message(FATAL_ERROR "mkhelpdb did not compile the help database:\n${out}")
endif()
