# The build keeps the layers apart: the core reaches neither the platform layer nor the window,
# and only the window's own targets link Qt Widgets (the program and its helper start without
# a graphical library). Targets of the window say so with the property KALVORAN_WINDOW_CODE.

get_target_property(kalvoran_widgets_include_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER kalvoran_widgets_include_dirs INCLUDE REGEX "/QtWidgets$")
if(NOT kalvoran_widgets_include_dirs)
  message(FATAL_ERROR "Qt Widgets' header folder was not found among its include directories")
endif()
list(GET kalvoran_widgets_include_dirs 0 KALVORAN_WIDGETS_INCLUDE_DIR)

# Every include of the core is checked at each build; the glob sees files added since.
set(kalvoran_core_folders inventory hostnames reports online update sysutil privileged seams tables)
list(TRANSFORM kalvoran_core_folders PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE globs)
list(TRANSFORM globs APPEND /*)
file(GLOB_RECURSE kalvoran_core_files CONFIGURE_DEPENDS ${globs})
set(kalvoran_core_includes_checker ${CMAKE_CURRENT_LIST_DIR}/check_core_includes.cmake)

# What a target may include: what it links, and what those link publicly, all the way down. A
# library's private links reach its users only for linking ($<LINK_ONLY:...>), not its headers.
function(kalvoran_include_closure target out_var)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current MATCHES "^\\$<LINK_ONLY:" OR current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# Each core folder builds into the library kalvoran_<folder>; the checker holds its files to the
# core folders that library may include.
set(kalvoran_core_layers_file ${CMAKE_BINARY_DIR}/core_layers.cmake)
set(kalvoran_core_layers "")
foreach(folder IN LISTS kalvoran_core_folders)
  kalvoran_include_closure(kalvoran_${folder} reached)
  list(FILTER reached INCLUDE REGEX "^kalvoran_")
  list(TRANSFORM reached REPLACE "^kalvoran_" "")
  string(APPEND kalvoran_core_layers "set(core_links_${folder} ${reached})\n")
endforeach()
file(CONFIGURE OUTPUT ${kalvoran_core_layers_file} CONTENT "${kalvoran_core_layers}")

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/core_includes.checked
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
          -DWIDGETS_INCLUDE_DIR=${KALVORAN_WIDGETS_INCLUDE_DIR}
          -DLAYERS_FILE=${kalvoran_core_layers_file}
          -P ${kalvoran_core_includes_checker}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/core_includes.checked
  DEPENDS ${kalvoran_core_files} ${kalvoran_core_includes_checker} ${kalvoran_core_layers_file}
  COMMENT "Checking that the core includes no platform layer or widgets, and only what it links"
  VERBATIM)
add_custom_target(kalvoran_core_includes_check ALL DEPENDS ${CMAKE_BINARY_DIR}/core_includes.checked)

# The targets a target links, directly and through every library it links.
function(kalvoran_linked_closure target out_var)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # A static library's private links reach its users as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

function(kalvoran_targets_in directory out_var)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kalvoran_targets_in(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Call once every program target exists.
function(kalvoran_check_widget_links directory)
  kalvoran_targets_in(${directory} targets)
  set(violations "")
  foreach(target IN LISTS targets)
    get_target_property(window_code ${target} KALVORAN_WINDOW_CODE)
    get_target_property(type ${target} TYPE)
    if(window_code OR type STREQUAL "UTILITY")
      continue()
    endif()
    kalvoran_linked_closure(${target} linked)
    if("Qt6::Widgets" IN_LIST linked)
      list(APPEND violations ${target})
    endif()
  endforeach()
  if(violations)
    list(JOIN violations ", " shown)
    message(FATAL_ERROR "Only the window's targets may link Qt Widgets, but these do: ${shown}")
  endif()
endfunction()
