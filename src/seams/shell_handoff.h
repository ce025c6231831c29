#pragma once

#include <string>

namespace kalvoran {

// What the program hands to the desktop: documents, addresses, folders and file properties.
// Paths and addresses are bytes and are passed on as single arguments, never through a shell.
// The dialog holds one of these so tests can put a recorder in its place.
class ShellHandoff {
 public:
  virtual ~ShellHandoff() = default;

  // Opens a document (a path) or an address with the desktop's default handler.
  virtual bool OpenWithDefaultHandler(const std::string& target) = 0;
  // Shows a folder in the file manager, else opens it with the default handler.
  virtual bool ShowFolder(const std::string& folder) = 0;
  // Shows the file manager's properties of a file; does nothing when no file manager offers it.
  virtual void ShowPropertiesDialog(const std::string& path) = 0;
  // Opens a document in the desktop's text editor, else with its default handler.
  virtual bool OpenInTextEditor(const std::string& document) = 0;
};

}  // namespace kalvoran
