/*
 * Carries out an online lookup for a program: either its file name goes into a search address, or
 * its MD5 digest goes into a local page that is then opened. StartOnlineThreatVerifier runs
 * OnlineThreatVerifierThread on its own thread, which prepares the term and hands it to
 * VerifyThreatOnline. Opening addresses, opening the program and showing errors go through
 * callbacks in the services, each tested before use.
 */
#include "online/online_lookup.h"

#include <random>
#include <thread>

#include "online/file_md5.h"
#include "online/lookup_addresses.h"
#include "sysutil/file_uri.h"

namespace kalvoran {
namespace {

void Open(const OnlineLookupServices& services, const std::string& address) {
  if (services.openAddress) {
    services.openAddress(address);
  }
}

std::uint32_t DrawRandomValue(const OnlineLookupServices& services) {
  if (services.randomValue) {
    return services.randomValue();
  }
  std::random_device device;
  return static_cast<std::uint32_t>(device());
}

}  // namespace

bool VerifyThreatUsingVirusTotal(std::string_view digest, const OnlineLookupServices& services) {
  if (!services.tempDir) {
    return false;
  }
  // The page must be fully written before its address is opened. True means that it was written,
  // even when no openAddress callback is set.
  const std::string pageName = VirusTotalPageName(VirusTotalPageNumber(DrawRandomValue(services)));
  if (services.tempDir->WriteFile(pageName, VirusTotalPageText(digest),
                                  PrivateTempDir::Mode::kReplace) !=
      PrivateTempDir::Result::kWritten) {
    return false;
  }
  Open(services, FileUriFromPath(services.tempDir->Path() + pageName));
  return true;
}

// Only one lookup runs per call: web search wins over the process library, and that over the
// digest page. The term is a file name for the first two and a digest for the last.
bool VerifyThreatOnline(std::string_view term, bool virusTotal, bool googleSearch,
                        bool processLibrary, const OnlineLookupServices& services) {
  if (googleSearch) {
    Open(services, WebSearchAddress(term));
    return true;
  }
  if (processLibrary) {
    Open(services, ProcessLibraryAddress(term));
    return true;
  }
  if (virusTotal) {
    return VerifyThreatUsingVirusTotal(term, services);
  }
  return false;
}

int OnlineThreatVerifierThread(const LookupRequest& request, const OnlineLookupServices& services) {
  if (request.path.empty()) {
    return 0;
  }
  // The digest lookup takes precedence here, so the search flags are ignored when it is requested.
  // An invalid descriptor and a failed read both end in the same error message.
  if (request.virusTotal) {
    const UniqueFd program = services.openProgramFile
                                 ? services.openProgramFile(request.pid, request.startTime)
                                 : UniqueFd();
    const std::optional<std::string> digest =
        program.Valid() ? GetMD5ChecksumOfFile(program.Get()) : std::nullopt;
    if (!digest) {
      if (services.showError) {
        services.showError(std::string(kDigestFailedMessage));
      }
      return 0;
    }
    VerifyThreatOnline(*digest, true, false, false, services);
    return 1;
  }
  if (!request.googleSearch && !request.processLibrary) {
    return 1;
  }
  // Only the part after the last slash is searched for: "/usr/bin/top" gives "top". A path without
  // a slash starts no search.
  const std::size_t slash = request.path.rfind('/');
  if (slash == std::string::npos) {
    return 0;
  }
  VerifyThreatOnline(std::string_view(request.path).substr(slash + 1), false, request.googleSearch,
                     request.processLibrary, services);
  return 1;
}

// The detached thread outlives this call, so it owns the request and shares ownership of the
// services, which must not be null.
void StartOnlineThreatVerifier(LookupRequest request,
                               std::shared_ptr<const OnlineLookupServices> services) {
  std::thread([request = std::move(request), services = std::move(services)] {
    OnlineThreatVerifierThread(request, *services);
  }).detach();
}

}  // namespace kalvoran
