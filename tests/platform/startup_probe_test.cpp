/*
 * Walks ProbeEndpointSources through its failures to success by adding one file at a time to an
 * empty directory used as the proc tree, then probes the real machine and pins the text of each
 * failure message.
 */
#include "platform/linux/startup_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using testing::TempDir;

TEST(StartupProbe, ChecksSourceThenTablesThenProcessInformation) {
  const TempDir dir;
  const LinuxEndpointOptions options{dir.Str(), LinuxEndpointOptions::TableSource::kProcFiles};
  EXPECT_EQ(ProbeEndpointSources(options), StartupFailure::kNoSocketSource);

  dir.Write("net/tcp", "header\n");
  EXPECT_EQ(ProbeEndpointSources(options), StartupFailure::kNoSocketTables);

  // With both tables there the probe moves on, so a table with only its header line is enough and
  // the IPv6 tables are not required.
  dir.Write("net/udp", "header\n");
  EXPECT_EQ(ProbeEndpointSources(options), StartupFailure::kNoProcessInfo);

  dir.Write("self/stat", "1 (x) R\n");
  EXPECT_EQ(ProbeEndpointSources(options), std::nullopt);
}

TEST(StartupProbe, ThisMachinePasses) {
  // Default options probe the running system, whose kernel must offer its socket tables.
  EXPECT_EQ(ProbeEndpointSources(LinuxEndpointOptions{}), std::nullopt);
}

TEST(StartupProbe, MessagesNameWhatToCheck) {
  EXPECT_EQ(StartupFailureMessage(StartupFailure::kNoSocketSource),
            "Failed to open the kernel's socket tables.");
  EXPECT_EQ(StartupFailureMessage(StartupFailure::kNoSocketTables),
            "Failed to read one or more of the kernel's socket tables.\n"
            "Make sure /proc is mounted and the kernel is Linux 3.3 or later.");
  EXPECT_EQ(StartupFailureMessage(StartupFailure::kNoProcessInfo),
            "Failed to read process information.\nMake sure /proc is mounted.");
}

}  // namespace
}  // namespace kalvoran
