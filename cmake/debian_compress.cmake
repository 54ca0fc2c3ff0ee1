# Run by cpack on the staged files before it builds the package: every
# manual page and the changelog compressed with gzip -9n, as Debian ships
# them.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_MRV_MANDIR}/man*/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual pages under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_MRV_DOCDIR}/changelog")
if(NOT changelogs)
  message(FATAL_ERROR "no changelog under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(file ${pages} ${changelogs})
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${file} failed")
  endif()
endforeach()
