# Runs when installing: writes the metrics service naming the program by its absolute installed
# path, for the prefix installed into. Set by the caller: kalvoran_unit_template, kalvoran_unit_file,
# kalvoran_program_folder and kalvoran_unit_folder (relative to the prefix, or absolute).

cmake_path(ABSOLUTE_PATH kalvoran_program_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE program_folder)
cmake_path(APPEND program_folder kalvoran OUTPUT_VARIABLE KALVORAN_INSTALLED_PROGRAM)
cmake_path(ABSOLUTE_PATH kalvoran_unit_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE unit_folder)

set(unit "$ENV{DESTDIR}${unit_folder}/${kalvoran_unit_file}")
message(STATUS "Installing: ${unit}")
configure_file("${kalvoran_unit_template}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
