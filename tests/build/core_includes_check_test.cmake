# Runs the core's include check on small source trees and expects it to stop exactly on the
# includes that reach the platform layer, the window or Qt Widgets, or a core folder the
# including folder does not link. Run with cmake -P and CHECKER, WIDGETS_INCLUDE_DIR, SCRATCH_DIR.

# The links the cases run under: the seams stand on sysutil and tables; inventory on the seams
# (and what they link); online on the seams and sysutil.
set(layers "set(core_links_seams sysutil tables)\n"
           "set(core_links_inventory seams sysutil tables hostnames)\n"
           "set(core_links_online seams sysutil tables)\n")

# Each case: the file, its include line, and whether the check must refuse it.
set(cases
  "online/file_md5.cpp|#include \"platform/linux/proc_net.h\"|refused"
  "seams/process_source.h|  #  include <platform/linux/proc_net.h>|refused"
  "reports/html_report.cpp|#include \"art/banner_dib.h\"|refused"
  "privileged/helper_connection.cpp|#include \"app/kalvoran_dlg.h\"|refused"
  "hostnames/local_host.cpp|#include <QWidget>|refused"
  "update/version_check.cpp|#include <QtWidgets/QLabel>|refused"
  "sysutil/file_uri.cpp|#include <qwidget.h>|refused"
  "sysutil/deep/below.h|#include <QtWidgets>|refused"
  "online/online_lookup.cpp|#include \"sysutil/unique_fd.h\"|accepted"
  "reports/banner_bitmap.cpp|#include <QString>|accepted"
  "reports/banner_bitmap.cpp|#include <QtGui/QImage>|accepted"
  "inventory/refresh.cpp|// #include \"platform/linux/proc_net.h\" is named only in a comment|accepted"
  "seams/shell_handoff.h|#include \"platform/linux/desktop_shell_handoff.h\"|refused"
  "reports/html_report.cpp|#include \"controls/shade_button.h\"|refused"
  "online/file_md5.cpp|#include \"entry/headless_main.h\"|refused"
  "inventory/refresh.cpp|#include \"seams/process_source.h\"|accepted"
  "app/kalvoran_dlg.cpp|#include \"platform/linux/proc_net.h\"|accepted"
  "platform/linux/sock_diag.cpp|#include <QWidget>|accepted"
  "seams/endpoint_source.h|#include \"inventory/refresh.h\"|refused"
  "inventory/refresh.cpp|#include \"reports/xml_report.h\"|refused"
  "online/file_md5.cpp|#include <update/version_check.h>|refused"
  "inventory/refresh.cpp|#include \"inventory/net_activity.h\"|accepted"
  "inventory/net_activity.h|#include \"tables/port_tables.h\"|accepted")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  file(WRITE "${SCRATCH_DIR}/src/${file}" "#pragma once\n\n${line}\n")
  file(WRITE "${SCRATCH_DIR}/layers.cmake" ${layers})
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH_DIR}/src"
            "-DWIDGETS_INCLUDE_DIR=${WIDGETS_INCLUDE_DIR}"
            "-DLAYERS_FILE=${SCRATCH_DIR}/layers.cmake" -P "${CHECKER}"
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  if(expected STREQUAL "refused")
    string(REGEX REPLACE "^[^<\"]*[<\"]([^>\"]+).*$" "\\1" header "${line}")
    if(result EQUAL 0)
      message(FATAL_ERROR "${file} including ${header} was accepted")
    endif()
    if(NOT errors MATCHES "${file}:3: ${header} is ")
      message(FATAL_ERROR "${file} including ${header} was refused without naming the line:\n"
                          "${errors}")
    endif()
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "${file} with `${line}` was refused:\n${errors}")
  endif()
endforeach()
