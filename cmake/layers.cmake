# The include directories of each library are the folders it may use and no
# more (ARCHITECTURE.md's table): a tree of links in the build directory, one
# for each folder, so that a library naming a header of a folder it may not
# use fails to compile. The links reach the source, so headers are read
# where they are.
#
#   mrv_layer(mrv_app USES app tpal pc formats)
#
# Folders are given from the repository's root; a sub-folder (terminal/draw)
# is linked alone, without its parent's other files. The list is everything
# the library's own headers and those of the libraries below it include.
function(mrv_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder IN LISTS arg_USES)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "mrv_layer(${target}): no folder ${folder}")
    endif()
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
