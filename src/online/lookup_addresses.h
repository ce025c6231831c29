#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "build_settings.h"

namespace kalvoran {

// Search addresses for a program file's name. The name is percent-encoded, every byte but
// letters, digits and "-_.!~*'()" (a blank is %20, as browsers have always sent it), so the
// services are asked for the whole name.
std::string WebSearchAddress(std::string_view fileName, std::string_view host = kWebSearchHost);
std::string ProcessLibraryAddress(std::string_view fileName,
                                  std::string_view host = kProcessLibraryHost);

// The local page that posts a file's MD5 digest to the digest lookup service as soon as the
// browser loads it (with a button for browsers that run no scripts).
std::string VirusTotalPageText(std::string_view digest, std::string_view host = kVirusTotalHost);

// Number in the page's file name, 0 to 2147, from a 32-bit random value read as signed.
int VirusTotalPageNumber(std::uint32_t randomValue);

// "Kalvoran_Temp/VirusTotalCheck_<number>.html", relative to the private temporary directory.
inline constexpr std::string_view kLookupPageFolder = "Kalvoran_Temp";
std::string VirusTotalPageName(int pageNumber);

}  // namespace kalvoran
