/*
 * Evaluates an XPath expression against a parsed document and copies out the text of each selected
 * node. The context and result free themselves; the document stays the caller's.
 */
#include "support/xml_query.h"

#include <libxml/xpath.h>

#include <memory>

namespace kalvoran::testing {

std::vector<std::string> TextsAt(xmlDoc* doc, const std::string& path) {
  std::vector<std::string> texts;
  const std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(doc), xmlXPathFreeContext);
  const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context.get()),
      xmlXPathFreeObject);
  // An expression that fails, or yields a number or string, gives an empty list.
  if (result && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      // libxml2 allocates this text for the caller, so it is copied before being freed.
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      texts.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
  }
  return texts;
}

}  // namespace kalvoran::testing
