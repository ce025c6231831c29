#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace kalvoran::testing {

// The text contents of every node an XPath expression selects in a parsed document, in order.
std::vector<std::string> TextsAt(xmlDoc* doc, const std::string& path);

}  // namespace kalvoran::testing
