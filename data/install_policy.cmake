# Runs when installing: writes the polkit action naming the privileged helper by its absolute
# installed path. Set by the caller: kalvoran_policy_template, kalvoran_policy_file,
# kalvoran_helper_folder and kalvoran_policy_folder (relative to the prefix, or absolute),
# KALVORAN_MAKER_HOST.

cmake_path(ABSOLUTE_PATH kalvoran_helper_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE helper_folder)
cmake_path(APPEND helper_folder kalvoran-helper OUTPUT_VARIABLE KALVORAN_INSTALLED_HELPER)
cmake_path(ABSOLUTE_PATH kalvoran_policy_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE policy_folder)

set(policy "$ENV{DESTDIR}${policy_folder}/${kalvoran_policy_file}")
message(STATUS "Installing: ${policy}")
configure_file("${kalvoran_policy_template}" "${policy}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${policy}")
