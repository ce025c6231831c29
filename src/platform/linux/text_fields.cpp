/*
 * Narrows a view past the padding at both ends, copying nothing, so the caller's text must outlive
 * it.
 */
#include "platform/linux/text_fields.h"

namespace kalvoran {

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace kalvoran
