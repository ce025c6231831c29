#pragma once

namespace kalvoran {

// Control and command numbers of the main window. Each control's object name is the name of
// its constant, so tests and style sheets find it by that name.
inline constexpr int IDC_BUTTON_REFRESH = 1003;
inline constexpr int IDC_BUTTON_KILL = 1004;
inline constexpr int IDC_LIST_PORTS = 1005;
inline constexpr int IDC_LIST_CONNECTIONS = 1006;
inline constexpr int IDC_STATIC_PORTS_LABEL = 1007;
inline constexpr int IDC_STATIC_CONNECTIONS_LABEL = 1008;
inline constexpr int IDC_BUTTON_SCAN_ONLINE = 1009;
inline constexpr int IDC_BUTTON_EXPORT = 1010;
inline constexpr int IDC_STATIC_BANNER = 1011;
inline constexpr int IDC_LIST_PROCESS = 1012;
inline constexpr int IDC_EDIT_PORT = 1015;
inline constexpr int IDC_BUTTON_PORT_SEARCH = 1016;
inline constexpr int IDC_STATIC_HELP = 1024;
inline constexpr int IDC_STATIC_ABOUT = 1025;
inline constexpr int IDC_CHECK_SHOW_NET_PROCESS = 1029;
inline constexpr int IDC_STATIC_SHOW_NET_PROCESS = 1030;
inline constexpr int IDC_STATIC_NEW_VERSION = 1031;
inline constexpr int IDC_STATIC_BANNER_BIG = 1032;
inline constexpr int IDC_STATIC_SEPARATOR = 1033;

inline constexpr int ID_MENU_KILL_PROCESS = 32771;
inline constexpr int ID_MENU_VIRUSTOTAL = 32773;
inline constexpr int ID_MENU_PROCESSLIBRARY = 32774;
inline constexpr int ID_MENU_GOOGLE_SEARCH = 32775;
inline constexpr int ID_MENU_OPEN_FOLDER = 32776;
inline constexpr int ID_MENU_FILE_PROPERTIES = 32777;

}  // namespace kalvoran
