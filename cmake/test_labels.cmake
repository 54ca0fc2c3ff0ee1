# Every test is given its CTest label by name: mrv_check_test_labels reads the
# test sources and stops the configuration where a test matches no label's
# filter (it would never run) or the filters of two labels (it would run
# twice). The sources are read again whenever one changes, so a new suite is
# caught at the next build.
#
# labels: label, gtest filter, label, filter, ... where a filter is
# PATTERN[:PATTERN...] and a pattern matches a test's full name with * and ?
# as gtest reads them (a parameterised test's name is Prefix/Suite.Name/N).

# The tests defined in source, as gtest names them.
function(mrv_tests_in_source source out)
  file(READ "${source}" text)
  set(names "")
  # TEST(Suite, Name) and TEST_F(Suite, Name).
  string(REGEX MATCHALL "[^A-Za-z0-9_]TEST_?F?\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
         plain "${text}")
  foreach(found IN LISTS plain)
    string(REGEX REPLACE "^.TEST_?F?\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$" "\\1.\\2"
           name "${found}")
    list(APPEND names "${name}")
  endforeach()
  # TEST_P(Suite, Name), named once for each INSTANTIATE_TEST_SUITE_P(Prefix, Suite, ...).
  string(REGEX MATCHALL "[^A-Za-z0-9_]TEST_P\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
         parameterised "${text}")
  string(REGEX MATCHALL "INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
         instances "${text}")
  foreach(instance IN LISTS instances)
    string(REGEX REPLACE "^INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$"
           "\\1;\\2" prefix_suite "${instance}")
    list(GET prefix_suite 0 prefix)
    list(GET prefix_suite 1 suite)
    foreach(found IN LISTS parameterised)
      string(REGEX REPLACE "^.TEST_P\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$" "\\1;\\2"
             suite_name "${found}")
      list(GET suite_name 0 test_suite)
      list(GET suite_name 1 name)
      if(test_suite STREQUAL suite)
        list(APPEND names "${prefix}/${suite}.${name}/0")
      endif()
    endforeach()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A gtest filter as one anchored regular expression.
function(mrv_filter_regex filter out)
  string(REPLACE ":" ";" patterns "${filter}")
  set(alternatives "")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "([][.+^$()|\\\\])" "\\\\\\1" pattern "${pattern}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    string(REPLACE "?" "." pattern "${pattern}")
    list(APPEND alternatives "${pattern}")
  endforeach()
  list(JOIN alternatives "|" joined)
  set(${out} "^(${joined})$" PARENT_SCOPE)
endfunction()

function(mrv_check_test_labels sources labels)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  set(label_names "")
  set(regexes "")
  while(labels)
    list(POP_FRONT labels label filter)
    mrv_filter_regex("${filter}" regex)
    list(APPEND label_names "${label}")
    list(APPEND regexes "${regex}")
  endwhile()
  list(LENGTH label_names count)
  math(EXPR last "${count} - 1")
  set(problems "")
  foreach(source IN LISTS sources)
    mrv_tests_in_source("${source}" tests)
    file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${source}")
    foreach(test IN LISTS tests)
      set(matched "")
      foreach(i RANGE ${last})
        list(GET regexes ${i} regex)
        if(test MATCHES "${regex}")
          list(GET label_names ${i} label)
          list(APPEND matched "${label}")
        endif()
      endforeach()
      list(LENGTH matched matches)
      if(matches EQUAL 0)
        string(APPEND problems "\n  ${shown}: ${test} is on no label's list")
      elseif(matches GREATER 1)
        list(JOIN matched " and " both)
        string(APPEND problems "\n  ${shown}: ${test} is on the lists of ${both}")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Each test needs exactly one label (mrv_test_labels in CMakeLists.txt):${problems}")
  endif()
endfunction()
