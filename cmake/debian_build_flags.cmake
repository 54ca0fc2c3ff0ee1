# Debian's build flags, with every hardening feature on (fortified
# functions, stack protector, read-only relocations bound at load time), as
# dpkg-buildflags gives them to a package built on this machine. Included
# before any target is defined, for the package build only.
find_program(MRV_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${MRV_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE mrv_flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE mrv_failed)
  if(mrv_failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(mrv_flags UNIX_COMMAND "${mrv_flags}")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${mrv_flags})
  else()
    add_compile_options(${mrv_flags})
  endif()
endforeach()
