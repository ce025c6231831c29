#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "seams/private_temp_dir.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// One on-line lookup of a program file, as the user asked for it. Each lookup works on its own
// copy, so a later request never changes one that is running.
struct LookupRequest {
  std::string path;  // the program file's, as the system names it
  bool virusTotal = false;
  bool processLibrary = false;
  bool googleSearch = false;
  // The process whose program the digest is of: its id and its start time.
  uint32_t pid = 0;
  uint64_t startTime = 0;
};

// What a lookup needs from the desktop. The functions are called on the lookup's own thread.
struct OnlineLookupServices {
  std::shared_ptr<const PrivateTempDir> tempDir;
  std::function<void(const std::string& address)> openAddress;
  std::function<void(const std::string& message)> showError;
  // A 32-bit random value; the system's random source when empty.
  std::function<std::uint32_t()> randomValue;
  // The program file a process runs, open for reading, if the process that started at that
  // time still runs and its program is a regular file; invalid otherwise. The digest is of the
  // file that runs, never of whatever lies at its path now.
  std::function<UniqueFd(uint32_t pid, uint64_t startTime)> openProgramFile;
};

inline constexpr std::string_view kDigestFailedMessage =
    "Online verification is aborted due to failure in MD5 hash generation of specified Service "
    "file.";

// Writes the digest lookup page into the private temporary directory and opens it.
bool VerifyThreatUsingVirusTotal(std::string_view digest, const OnlineLookupServices& services);

// Opens the first lookup whose flag is set, in the order web search, process library, digest.
bool VerifyThreatOnline(std::string_view term, bool virusTotal, bool googleSearch,
                        bool processLibrary, const OnlineLookupServices& services);

// The lookup itself, run off the window's thread because a digest of a large file takes time.
// 1 when a lookup was handed to the desktop or nothing was asked, 0 when it stopped early
// (empty path, digest failure, a path without a folder).
int OnlineThreatVerifierThread(const LookupRequest& request, const OnlineLookupServices& services);

// Runs OnlineThreatVerifierThread on a thread of its own that nobody waits for.
void StartOnlineThreatVerifier(LookupRequest request,
                               std::shared_ptr<const OnlineLookupServices> services);

}  // namespace kalvoran
