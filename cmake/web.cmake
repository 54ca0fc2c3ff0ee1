# The web page (contrib/web): its font, fresno as WOFF2 made from the glyph
# art, and its test in a real browser.

set(MRV_WEB_FONT ${CMAKE_BINARY_DIR}/web/fresno.woff2)

# A python3 with fontTools and brotli (Debian's python3-fonttools and
# python3-brotli): the system's first, as another python3 found first on
# PATH may lack them.
set(mrv_font_python "")
find_program(MRV_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MRV_PYTHON3 python3)
foreach(candidate ${MRV_SYSTEM_PYTHON3} ${MRV_PYTHON3})
  if(NOT mrv_font_python)
    execute_process(COMMAND ${candidate} -c "import fontTools, brotli"
                    RESULT_VARIABLE lacking OUTPUT_QUIET ERROR_QUIET)
    if(lacking EQUAL 0)
      set(mrv_font_python ${candidate})
    endif()
  endif()
endforeach()

if(mrv_font_python)
  set(art ${CMAKE_SOURCE_DIR}/tpal/fresno_art_00_7f.inc ${CMAKE_SOURCE_DIR}/tpal/fresno_art_80_ff.inc)
  set(table ${CMAKE_SOURCE_DIR}/formats/cp437_table.inc)
  add_custom_command(
    OUTPUT ${MRV_WEB_FONT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/web
    COMMAND ${mrv_font_python} ${CMAKE_SOURCE_DIR}/scripts/web_font.py ${art} ${table} ${MRV_WEB_FONT}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web_font.py ${art} ${table}
    COMMENT "Making the web page's font, web/fresno.woff2"
    VERBATIM)
  add_custom_target(web_font ALL DEPENDS ${MRV_WEB_FONT})
else()
  message(STATUS "python3 with fontTools and brotli not found: the web page's font is not made")
endif()

if(MRV_TESTS)
  # A node script (node's own test runner) that drives Chromium; it skips
  # (77) where the browser, contrib/web's packages or the font are missing.
  find_program(MRV_NODE node)
  # web_fresh_clone runs it as a clone without contrib/web's packages would.
  if(MRV_NODE)
    add_test(NAME web_page COMMAND ${MRV_NODE} ${CMAKE_SOURCE_DIR}/tests/web/page_test.mjs)
    add_test(NAME web_fresh_clone COMMAND ${MRV_NODE} ${CMAKE_SOURCE_DIR}/tests/web/fresh_clone_test.mjs)
  else()
    add_test(NAME web_page COMMAND sh -c "echo 'skipped: node is not installed'; exit 77")
    add_test(NAME web_fresh_clone COMMAND sh -c "echo 'skipped: node is not installed'; exit 77")
  endif()
  # The web server alone under hostile events and connect-and-drop races.
  if(MRV_NODE)
    add_test(NAME web_server COMMAND ${MRV_NODE} ${CMAKE_SOURCE_DIR}/tests/web/server_test.mjs)
  else()
    add_test(NAME web_server COMMAND sh -c "echo 'skipped: node is not installed'; exit 77")
  endif()
  set_tests_properties(web_server PROPERTIES
    LABELS web SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "MRVGEN=$<TARGET_FILE:mrvgen>;MRV_WEB_FONT=${MRV_WEB_FONT}")
  set_tests_properties(web_page PROPERTIES
    # The longest test: started first, so that it does not run alone at the
    # end; never beside the 200 ssh callers. Its deadlines grow where cores
    # are few (tests/web/chain.mjs), and its time-out with them.
    LABELS web SKIP_RETURN_CODE 77 TIMEOUT 1800 COST 10000 RESOURCE_LOCK many_callers
    ENVIRONMENT "MRVGEN=$<TARGET_FILE:mrvgen>;MRV_WEB_FONT=${MRV_WEB_FONT}")
  set_tests_properties(web_fresh_clone PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
