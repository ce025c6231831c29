# Fails when a core file includes the platform layer, the window code or a Qt Widgets header, or
# a header of a core folder its own folder's library does not link. The core is plain C++ over
# plain data: the platform layer fills its seams from below and the window sits on top, so
# neither may be reached from inside it; and within the core, the links say which folder stands
# on which.
#
#   cmake -DSOURCE_DIR=<src> -DWIDGETS_INCLUDE_DIR=<QtWidgets headers> [-DLAYERS_FILE=<file>]
#         -P check_core_includes.cmake
#
# LAYERS_FILE sets, for each core folder F, `core_links_F`: the core folders F's library may
# include (those it links, and what they link publicly). Without it, only the first rule holds.

cmake_minimum_required(VERSION 3.20)

foreach(required SOURCE_DIR WIDGETS_INCLUDE_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_core_includes.cmake needs -D${required}=...")
  endif()
endforeach()

set(core_folders inventory hostnames reports online update sysutil privileged seams tables)
if(DEFINED LAYERS_FILE)
  include("${LAYERS_FILE}")
endif()
set(forbidden_prefixes platform/ app/ controls/ art/ entry/ QtWidgets/)

set(violations "")
foreach(folder IN LISTS core_folders)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines)
    set(line_number 0)
    foreach(line IN LISTS lines)
      math(EXPR line_number "${line_number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      set(reason "")
      foreach(prefix IN LISTS forbidden_prefixes)
        string(FIND "${header}" "${prefix}" position)
        if(position EQUAL 0)
          set(reason "a header of ${prefix}")
        endif()
      endforeach()
      # Qt's class headers (<QWidget>) and its lower-case ones (<qwidget.h>) sit in one folder.
      if(NOT reason AND header MATCHES "^[Qq][^/]*$" AND EXISTS "${WIDGETS_INCLUDE_DIR}/${header}")
        set(reason "a Qt Widgets header")
      endif()
      if(NOT reason AND DEFINED LAYERS_FILE AND header MATCHES "^([a-z_]+)/")
        set(included_folder "${CMAKE_MATCH_1}")
        if(included_folder IN_LIST core_folders AND NOT included_folder STREQUAL folder
           AND NOT included_folder IN_LIST core_links_${folder})
          set(reason "a header of ${included_folder}/, which ${folder}/ does not link")
        endif()
      endif()
      if(reason)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND violations "  ${shown}:${line_number}: ${header} is ${reason}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN core_folders ", " shown_folders)
  message(FATAL_ERROR "The core (${shown_folders}) includes code it must not reach:\n"
    "${violations}")
endif()
