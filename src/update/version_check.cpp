/*
 * Fetches a document over HTTP with libcurl and looks in it for a version that differs from the
 * running one. CheckForUpdates joins the two halves: the download fills a string piece by piece
 * through a write callback, and the search works on that text alone. A failed download, a document
 * without the expected tags and an unchanged version all end as an empty optional, so a caller
 * cannot tell them apart.
 */
#include "update/version_check.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace kalvoran {
namespace {

constexpr std::string_view kVersionOpenTag = "<version>";
constexpr std::string_view kVersionCloseTagStart = "</ve";
// Counted from the end of the opening tag and including the four characters of "</ve", so a
// version has at most 8: "10.12.34" fits, one character more finds no closing tag.
constexpr std::size_t kVersionWindow = 12;

struct CurlEasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl's global setup must come before its other calls; call_once also makes threads that arrive
// together wait until it is done.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps whole pieces of the body as they arrive until one would pass the limit.
std::size_t KeepBodyPiece(char* data, std::size_t size, std::size_t count, void* userData) {
  auto& body = *static_cast<std::string*>(userData);
  const std::size_t bytes = size * count;
  // A body of exactly the limit is still kept. The error return makes curl end the transfer, and
  // the pieces appended before stay in the body.
  if (body.size() + bytes > kVersionDataMax) {
    return CURL_WRITEFUNC_ERROR;
  }
  body.append(data, bytes);
  return bytes;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string GetVersionDataFromServer(const VersionServer& server) {
  InitCurlOnce();
  const std::unique_ptr<CURL, CurlEasyCleanup> curl(curl_easy_init());
  if (!curl) {
    return {};
  }
  // The cache bypass of the request; no Accept header, as the document has always been asked.
  std::unique_ptr<curl_slist, CurlListFree> headers;
  // A header name with nothing after its colon tells curl to leave out the one it would send by
  // itself.
  for (const char* header : {"Pragma: no-cache", "Cache-Control: no-cache", "Accept:"}) {
    // When the append fails the old list is unchanged and still owned by `headers`, which frees it
    // on return.
    curl_slist* extended = curl_slist_append(headers.get(), header);
    if (extended == nullptr) {
      return {};
    }
    static_cast<void>(headers.release());  // `extended` is the same list, one entry longer
    headers.reset(extended);
  }
  // The port goes into the address, not into an option that would also bend every redirect.
  const std::string url = "http://" + server.host + ":" + std::to_string(server.port) +
                          std::string(kVersionDocumentPath);
  const std::string userAgent(kVersionCheckUserAgent);
  std::string body;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kVersionMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(server.connectTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.stallTime.count()));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepBodyPiece);
  // The callback writes through this pointer, so `body` has to outlive the transfer.
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  // A transfer cut short keeps what arrived before, as a body over the limit does.
  curl_easy_perform(handle);
  return body;
}

std::optional<std::string> FindNewVersion(std::string_view document,
                                          std::string_view currentVersion) {
  // Without a zero byte, find gives npos and the whole document stays.
  document = document.substr(0, document.find('\0'));
  const std::size_t name = document.find(kProductName);
  if (name == std::string_view::npos) {
    return std::nullopt;
  }
  // Starting at the product's name skips the version tags of entries that stand before it.
  const std::size_t tag = document.find(kVersionOpenTag, name);
  if (tag == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view version = document.substr(tag + kVersionOpenTag.size(), kVersionWindow);
  const std::size_t close = version.find(kVersionCloseTagStart);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  version = version.substr(0, close);
  // This tests for a difference, not for a higher number: an older version, or "1.0" against
  // "1.0.0", is reported too.
  if (EqualIgnoringAsciiCase(version, currentVersion)) {
    return std::nullopt;
  }
  return std::string(version);
}

std::optional<std::string> CheckForUpdates(const VersionServer& server) {
  const std::string document = GetVersionDataFromServer(server);
  if (document.empty()) {
    return std::nullopt;
  }
  return FindNewVersion(document);
}

}  // namespace kalvoran
