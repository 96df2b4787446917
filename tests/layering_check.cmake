# Fails when a source file under SOURCE_DIR includes a header of a folder its own folder may not
# depend on, or when a platform's own file (*_posix.cpp, *_win32.cpp) lies outside platform/
# (the entry points cli/main_*.cpp aside). The direction:
#   cli -> page -> report -> {parallel -> logfile, output -> render} -> platform
#   columns -> {parallel -> logfile} -> platform
# report/ (the printer interface and the line forms) knows neither the page nor the columns of
# the Python package; columns/ knows no printer; output/ writes a file's texts for a terminal
# through render/. render and platform depend on no other folder.
# Run by ctest as the test "layering":
#   cmake -DSOURCE_DIR=src -P tests/layering_check.cmake
set(allowed_cli cli page report parallel logfile render output platform)
set(allowed_page page report parallel logfile render output platform)
set(allowed_report report parallel logfile render output platform)
set(allowed_columns columns parallel logfile platform)
set(allowed_parallel parallel logfile platform)
set(allowed_logfile logfile platform)
set(allowed_render render)
set(allowed_output output render platform)
set(allowed_platform platform)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(failures "")
set(folders_seen "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED allowed_${folder})
    list(APPEND failures "${source}: the folder '${folder}' has no place in the direction")
    continue()
  endif()
  list(APPEND folders_seen ${folder})
  if(source MATCHES "_(posix|win32)\\.cpp$" AND NOT folder STREQUAL "platform" AND NOT source MATCHES "^cli/main_")
    list(APPEND failures "${source}: a platform's own file outside platform/")
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      list(APPEND failures "${source}: include \"${header}\" names no folder")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    list(FIND allowed_${folder} ${target} found)
    if(found EQUAL -1)
      list(APPEND failures "${source}: ${folder}/ may not include ${header}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES folders_seen)
list(LENGTH folders_seen folder_count)
if(folder_count LESS 9)
  list(APPEND failures "found only the folders '${folders_seen}' under ${SOURCE_DIR}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the direction of the folders:\n  ${text}")
endif()
list(LENGTH sources source_count)
message(STATUS "layering: ${source_count} files, every include in its direction")
