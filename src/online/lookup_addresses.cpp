#include "online/lookup_addresses.h"

#include <climits>

namespace kalvoran {
namespace {

std::string Address(std::string_view host, std::string_view pathAndQuery,
                    std::string_view term = {}) {
  std::string address = "http://";
  address += host;
  address += pathAndQuery;
  address += term;
  return address;
}

// A file name may hold any byte but '/': '#', '&', '+' or '%' in it would end or change the
// query, so every byte is sent as %XX but the few that mean nothing there (those a script's
// encodeURIComponent keeps: letters, digits and "-_.!~*'()"), which keeps names such as
// "(sd-pam)" as they have always been sent.
std::string QueryValue(std::string_view term) {
  constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kPlainMarks = "-_.!~*'()";
  std::string value;
  for (const char c : term) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') ||
                       kPlainMarks.find(c) != std::string_view::npos;
    if (plain) {
      value += c;
    } else {
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 0x0F];
    }
  }
  return value;
}

}  // namespace

std::string WebSearchAddress(std::string_view fileName, std::string_view host) {
  return Address(host, "/search?q=", QueryValue(fileName));
}

std::string ProcessLibraryAddress(std::string_view fileName, std::string_view host) {
  return Address(host, "/search/?q=", QueryValue(fileName));
}

std::string VirusTotalPageText(std::string_view digest, std::string_view host) {
  std::string page =
      "\t<html><head><script type='text/javascript'>\twindow.onload = OnPageLoad;function "
      "OnPageLoad(){document.consulta.submit();}\t</script> </head> <body>\t<center><h1> <font "
      "color='blue'> VirusTotal Threat Report </font> </h1></center><br>\t<center><div "
      "style='background-color:#c4cbf2;width:450;margin-left:0px;border:1px solid black;' "
      ">\t<br><form name='consulta' action='";
  page += Address(host, "/vt/en/consultamd5");
  page +=
      "' method='post'>\t<p style='margin-left:60px;text-align:left;'>MD5 Hash of File: "
      "<br>\t\t<input type='text' name='hash' size='50' value='";
  page += digest;
  page +=
      "'>\t<input type='hidden' name='x' value='138'><input type='hidden' name='y' "
      "value='24'>\t<br><br><input type=submit value='SUBMIT' style='height:40px; width: "
      "150px;font-weight:bold; margin-left:100px'></form>\t<p>&nbsp;</p></div> </center>\t<h4> "
      "[Note: Click on SUBMIT button if you are not redirected to ";
  page += host;
  page += " automatically]</h4>\t</body></html>";
  return page;
}

int VirusTotalPageNumber(std::uint32_t randomValue) {
  const auto value = static_cast<std::int32_t>(randomValue);
  // The one value without a positive counterpart takes the highest number, keeping the range.
  const std::int32_t magnitude = value == INT32_MIN ? INT32_MAX : (value < 0 ? -value : value);
  return magnitude / 1'000'000;
}

std::string VirusTotalPageName(int pageNumber) {
  std::string name(kLookupPageFolder);
  name += "/VirusTotalCheck_";
  name += std::to_string(pageNumber);
  name += ".html";
  return name;
}

}  // namespace kalvoran
