# The mrvgen-host package: what takes applications from callers on this
# machine. mrvgen-host (open, status, close), the sshd snippets, the
# limits, the nginx site, the systemd unit and, for --web, the web server
# with its node modules from the lockfile and the font. Included by
# install.cmake; its files are the component "host", packed beside mrvgen.

set(MRV_HOST_SHARE ${CMAKE_INSTALL_DATADIR}/mrvgen-host)
set(MRV_HOST_LIB lib/mrvgen-host)

install(PROGRAMS packaging/host/mrvgen-host DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT host EXCLUDE_FROM_ALL)
install(PROGRAMS packaging/host/supervise DESTINATION ${MRV_HOST_LIB} COMPONENT host EXCLUDE_FROM_ALL)
install(FILES contrib/sshd_config.d/morvenda.conf DESTINATION ${MRV_HOST_SHARE}/sshd_config.d COMPONENT host EXCLUDE_FROM_ALL)
install(FILES contrib/web/sshd-web.conf DESTINATION ${MRV_HOST_SHARE}/sshd_config.d
        RENAME morvenda-web.conf COMPONENT host EXCLUDE_FROM_ALL)
install(FILES contrib/limits.d/morvenda.conf DESTINATION ${MRV_HOST_SHARE}/limits.d COMPONENT host EXCLUDE_FROM_ALL)
install(FILES contrib/web/nginx-apply.conf DESTINATION ${MRV_HOST_SHARE}/nginx RENAME apply.conf COMPONENT host EXCLUDE_FROM_ALL)
install(FILES contrib/web/morvenda-web.service DESTINATION ${MRV_HOST_SHARE} COMPONENT host EXCLUDE_FROM_ALL)
configure_file(packaging/host/changelog.in ${CMAKE_BINARY_DIR}/host/changelog @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/host/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mrvgen-host COMPONENT host EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/man/mrvgen-host.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT host EXCLUDE_FROM_ALL)

# The web server: its own files, the font, and the node modules it runs on
# (npm ci --omit=dev from the lockfile, into the build tree), where npm and
# the font are at hand.
option(MRV_WEB_MODULES "install the web server's node modules into the build tree, for the mrvgen-host package" OFF)
find_program(MRV_NPM npm)
if(MRV_WEB_MODULES AND MRV_NPM AND TARGET web_font)
  set(web_modules ${CMAKE_BINARY_DIR}/host/web)
  set(web_lock ${CMAKE_SOURCE_DIR}/contrib/web/package.json ${CMAKE_SOURCE_DIR}/contrib/web/package-lock.json)
  add_custom_command(
    OUTPUT ${web_modules}/node_modules/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${web_modules}
    COMMAND ${CMAKE_COMMAND} -E copy ${web_lock} ${web_modules}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/web_modules.sh ${web_modules}
    DEPENDS ${web_lock} ${CMAKE_SOURCE_DIR}/cmake/web_modules.sh
    COMMENT "The web server's node modules, from the lockfile"
    VERBATIM)
  add_custom_target(web_modules ALL DEPENDS ${web_modules}/node_modules/.package-lock.json)
  set(web_dir ${MRV_HOST_LIB}/web)
  install(PROGRAMS contrib/web/server.mjs DESTINATION ${web_dir} COMPONENT host EXCLUDE_FROM_ALL)
  install(FILES contrib/web/ssh_config ${web_lock} DESTINATION ${web_dir} COMPONENT host EXCLUDE_FROM_ALL)
  install(PROGRAMS contrib/web/loopback/ssh DESTINATION ${web_dir}/loopback COMPONENT host EXCLUDE_FROM_ALL)
  install(DIRECTORY contrib/web/page/ DESTINATION ${web_dir}/page COMPONENT host EXCLUDE_FROM_ALL)
  install(FILES ${MRV_WEB_FONT} DESTINATION ${web_dir}/page COMPONENT host EXCLUDE_FROM_ALL)
  install(DIRECTORY ${web_modules}/node_modules DESTINATION ${web_dir} COMPONENT host EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
  # What lintian says of node modules as npm ships them (vendored
  # libraries, scripts meant to be run by node), accepted for that folder.
  install(FILES packaging/host/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME mrvgen-host COMPONENT host EXCLUDE_FROM_ALL)
else()
  if(MRV_WEB_MODULES)
    message(FATAL_ERROR "MRV_WEB_MODULES: npm, or python3 with fontTools and brotli for the font, is missing")
  endif()
endif()
