#pragma once

#include <cstdint>

namespace kalvoran {

// What the lists were asked to show: every process (or those with sockets), or the processes
// using one port. A live look repeats it.
struct ListRequest {
  enum class Kind { kRefresh, kPortSearch };
  Kind kind = Kind::kRefresh;
  bool showAllProcesses = false;
  int port = 0;
};

// The window's one state: the commands' states and whether a live look may start are read from
// it, never from the controls.
struct WindowState {
  // A refresh or port search rebuilding the lists, or none.
  enum class Activity { kIdle, kListing };
  // The process row the commands on a row act on. Until the user picks one after a fill, they
  // follow what the fill found.
  enum class RowPick { kAsListed, kNone, kWithFile, kWithoutFile };
  // The connection row the close command was offered for.
  enum class ConnectionPick { kNone, kOpen, kUnavailable };
  // Where the window is on the screen: being prepared, shown maximised while the window
  // manager has yet to act on it, or placed.
  enum class Placement { kPreparing, kAwaitingMaximise, kPlaced };

  // The window opens with a refresh.
  Activity activity = Activity::kListing;
  ListRequest list;
  int listedRows = 0;  // as the last fill listed them
  RowPick rowPick = RowPick::kAsListed;
  ConnectionPick connectionPick = ConnectionPick::kNone;
  // What the user has under way, which a live look leaves alone: a killed process's row shown
  // red a moment, a context menu open.
  bool killPending = false;
  bool menuOpen = false;
  bool live = false;  // the lists refresh themselves
  bool lookRunning = false;
  Placement placement = Placement::kPreparing;
  bool layingOut = false;  // controls are being moved; nothing is painted meanwhile
};

}  // namespace kalvoran
