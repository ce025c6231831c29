/*
 * Tests the online lookups from the addresses they build to what they hand to the desktop. The
 * first tests check address and page texts as plain functions. The others run whole lookups with
 * services that record opened addresses and shown errors, so no browser is needed, and with a
 * private directory below a temporary runtime folder. A digest lookup opens the program by process
 * id and start time, writes a page holding the digest, then opens that page by its file address.
 * The last test does this against a real child process.
 */
#include "online/online_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>

#include "online/file_md5.h"
#include "online/lookup_addresses.h"
#include "platform/linux/linux_private_temp_dir.h"
#include "platform/linux/linux_process_source.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "sysutil/file_uri.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

// The name becomes one query value, so characters such as "#", "&" and "=" must not keep their
// meaning in an address. A space becomes %20, and a real "+" becomes %2B. Bytes above ASCII are
// encoded one by one, even 0xFF, which is not valid UTF-8.
TEST(LookupAddresses, FileNameIsPercentEncodedWhole) {
  const struct {
    std::string fileName;
    std::string query;
  } cases[] = {
      {"app.exe", "app.exe"},
      {"my app.exe", "my%20app.exe"},
      {"my app#1&x=y.exe", "my%20app%231%26x%3Dy.exe"},
      {"a&b.exe", "a%26b.exe"},
      {"c++ 100%?.sh", "c%2B%2B%20100%25%3F.sh"},
      {"caf\xC3\xA9\xFF", "caf%C3%A9%FF"},
      {"(sd-pam)", "(sd-pam)"},
      {"it's_a.b!~*", "it's_a.b!~*"},
      {"kworker/0:1;$,@", "kworker%2F0%3A1%3B%24%2C%40"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebSearchAddress(c.fileName, "search.example"),
              "http://search.example/search?q=" + c.query);
    EXPECT_EQ(ProcessLibraryAddress(c.fileName, "library.example"),
              "http://library.example/search/?q=" + c.query);
  }
}

TEST(LookupAddresses, DigestPageIsTheFormExactly) {
  // The host appears twice, in the form's action and in the note at the end, and the digest once,
  // as the value of the "hash" field.
  const std::string expected =
      "\t<html><head><script type='text/javascript'>\twindow.onload = OnPageLoad;function "
      "OnPageLoad(){document.consulta.submit();}\t</script> </head> <body>\t<center><h1> <font "
      "color='blue'> VirusTotal Threat Report </font> </h1></center><br>\t<center><div "
      "style='background-color:#c4cbf2;width:450;margin-left:0px;border:1px solid black;' "
      ">\t<br><form name='consulta' action='"
      "http://digest.example/vt/en/consultamd5"
      "' method='post'>\t<p style='margin-left:60px;text-align:left;'>MD5 Hash of File: "
      "<br>\t\t<input type='text' name='hash' size='50' value='"
      "900150983cd24fb0d6963f7d28e17f72"
      "'>\t<input type='hidden' name='x' value='138'><input type='hidden' name='y' "
      "value='24'>\t<br><br><input type=submit value='SUBMIT' style='height:40px; width: "
      "150px;font-weight:bold; margin-left:100px'></form>\t<p>&nbsp;</p></div> </center>\t<h4> "
      "[Note: Click on SUBMIT button if you are not redirected to "
      "digest.example"
      " automatically]</h4>\t</body></html>";
  EXPECT_EQ(VirusTotalPageText("900150983cd24fb0d6963f7d28e17f72", "digest.example"), expected);
}

// The 32-bit value is taken as signed, its sign dropped and the rest divided by one million,
// rounding down: 1,234,567,890 and its negative both give 1234.
TEST(LookupAddresses, PageNumberIsTheMagnitudeInMillions) {
  EXPECT_EQ(VirusTotalPageNumber(0), 0);
  EXPECT_EQ(VirusTotalPageNumber(999'999), 0);
  EXPECT_EQ(VirusTotalPageNumber(1'234'567'890), 1234);
  EXPECT_EQ(VirusTotalPageNumber(0x7FFFFFFF), 2147);
  EXPECT_EQ(VirusTotalPageNumber(0xFFFFFFFF), 0);  // -1
  EXPECT_EQ(VirusTotalPageNumber(static_cast<std::uint32_t>(-1'234'567'890)), 1234);
  EXPECT_EQ(VirusTotalPageNumber(0x80000000), 2147);  // the one value without a magnitude
  EXPECT_EQ(VirusTotalPageName(17), "Kalvoran_Temp/VirusTotalCheck_17.html");
}

// Records what the lookups hand to the desktop, from any thread.
struct Recorder {
  // Guards both lists, since lookups may add to them from their own threads while a test waits on
  // the condition variable.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> opened;
  std::vector<std::string> errors;

  // The callbacks hold a pointer to this recorder, so it must outlive every lookup that uses the
  // returned services. The default random value leads to page number 42.
  OnlineLookupServices Services(std::shared_ptr<const PrivateTempDir> tempDir,
                                std::uint32_t random = 42'000'000) {
    OnlineLookupServices services;
    services.tempDir = std::move(tempDir);
    services.openAddress = [this](const std::string& address) {
      const std::lock_guard lock(mutex);
      opened.push_back(address);
      changed.notify_all();
    };
    services.showError = [this](const std::string& message) {
      const std::lock_guard lock(mutex);
      errors.push_back(message);
      changed.notify_all();
    };
    services.randomValue = [random] { return random; };
    return services;
  }
};

class OnlineLookup : public ::testing::Test {
 protected:
  OnlineLookup()
      : tempDir_(std::make_shared<LinuxPrivateTempDir>(
            TempDirEnvironment{runtime_.Str(), {}, ::geteuid()})) {}

  // runtime_ must stay declared above tempDir_: members are initialized in this order, and the
  // constructor reads runtime_.Str() to build tempDir_.
  testing::TempDir files_;
  testing::TempDir runtime_;
  std::shared_ptr<const LinuxPrivateTempDir> tempDir_;
  Recorder recorder_;
};

// The three flags after the path ask for the digest page, the process library and the web search,
// in that order. Only the last part of the path may reach the address.
TEST_F(OnlineLookup, SearchesUseTheFileNameOfThePath) {
  const OnlineLookupServices services = recorder_.Services(tempDir_);
  EXPECT_EQ(OnlineThreatVerifierThread({"/opt/My App/my app.exe", false, false, true}, services),
            1);
  EXPECT_EQ(OnlineThreatVerifierThread({"/opt/app/app.exe", false, true, false}, services), 1);
  EXPECT_EQ(recorder_.opened, (std::vector<std::string>{
                                  WebSearchAddress("my app.exe"),
                                  ProcessLibraryAddress("app.exe"),
                              }));
}

TEST_F(OnlineLookup, DigestLookupWritesAndOpensItsPage) {
  const auto program = files_.Write("app", "abc");
  OnlineLookupServices services = recorder_.Services(tempDir_, 42'000'000);
  // Gives the file only for process 7 started at 9, so a lookup that drops or swaps the two
  // numbers fails. The request's path does not exist, which shows that the digest comes from this
  // descriptor and not from the path.
  services.openProgramFile = [&](uint32_t pid, uint64_t startTime) {
    return pid == 7 && startTime == 9 ? UniqueFd(::open(program.c_str(), O_RDONLY)) : UniqueFd();
  };
  EXPECT_EQ(OnlineThreatVerifierThread({"/elsewhere/app", true, false, false, 7, 9}, services), 1);

  // 42,000,000 divided by one million gives the 42 in the page's name.
  const fs::path page = runtime_.Path() / "kalvoran" / "Kalvoran_Temp" / "VirusTotalCheck_42.html";
  std::ifstream in(page, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, VirusTotalPageText("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(recorder_.opened, std::vector<std::string>{FileUriFromPath(page.string())});
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(OnlineLookup, DigestLookupInARefusedPlaceOpensItsPageFromAFreshDirectory) {
  const auto program = files_.Write("app", "abc");
  // Another user's page of the same name, reached through a link at our directory's place.
  const testing::TempDir elsewhere;
  const fs::path planted = elsewhere.Write("Kalvoran_Temp/VirusTotalCheck_42.html", "planted");
  // With this link in place, a page written below the usual directory would land in the other
  // folder and replace the planted one.
  runtime_.Link("kalvoran", elsewhere.Str());
  OnlineLookupServices services = recorder_.Services(tempDir_, 42'000'000);
  services.openProgramFile = [&](uint32_t, uint64_t) {
    return UniqueFd(::open(program.c_str(), O_RDONLY));
  };
  EXPECT_EQ(OnlineThreatVerifierThread({program.string(), true, false, false, 7, 9}, services), 1);

  const fs::path page = fs::path(tempDir_->Path()) / "Kalvoran_Temp" / "VirusTotalCheck_42.html";
  // Two levels above the page is the private directory itself, which must be a different one from
  // the link's place.
  EXPECT_NE(page.parent_path().parent_path(), runtime_.Path() / "kalvoran");
  std::ifstream in(page, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, VirusTotalPageText("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(recorder_.opened, std::vector<std::string>{FileUriFromPath(page.string())});
  std::ifstream plantedIn(planted, std::ios::binary);
  // The planted page must keep its content: avoiding the link for opening is not enough if the
  // write still went through it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plantedIn), {}), "planted");
}

TEST_F(OnlineLookup, DigestFailureIsShownAndNothingOpens) {
  OnlineLookupServices services = recorder_.Services(tempDir_);
  services.openProgramFile = [](uint32_t, uint64_t) { return UniqueFd(); };
  EXPECT_EQ(OnlineThreatVerifierThread({files_.Str() + "/app", true, false, false}, services), 0);
  EXPECT_EQ(recorder_.errors, std::vector<std::string>{std::string(kDigestFailedMessage)});
  EXPECT_TRUE(recorder_.opened.empty());
  // Not even the page folder may exist, so the digest has to succeed before anything is written.
  EXPECT_FALSE(fs::exists(runtime_.Path() / "kalvoran" / "Kalvoran_Temp"));
}

// An empty path gives 0 even with all flags set, and so does a bare name without a folder. A full
// path with no flag set gives 1 although nothing opens, so a result of 1 does not mean that an
// address was opened.
TEST_F(OnlineLookup, RequestsThatStopEarly) {
  const OnlineLookupServices services = recorder_.Services(tempDir_);
  EXPECT_EQ(OnlineThreatVerifierThread({"", true, true, true}, services), 0);
  EXPECT_EQ(OnlineThreatVerifierThread({"app.exe", false, true, false}, services), 0);
  EXPECT_EQ(OnlineThreatVerifierThread({"/opt/app.exe", false, false, false}, services), 1);
  EXPECT_TRUE(recorder_.opened.empty());
  EXPECT_TRUE(recorder_.errors.empty());
}

// One request object is changed and reused while earlier lookups may still be running, so each
// lookup must work from its own copy. They may finish in any order, which is why the addresses are
// compared as sets.
TEST_F(OnlineLookup, ConcurrentLookupsEachKeepTheirOwnRequest) {
  auto services = std::make_shared<const OnlineLookupServices>(recorder_.Services(tempDir_));
  std::set<std::string> expected;
  LookupRequest request;
  request.processLibrary = true;
  for (int i = 0; i < 20; ++i) {
    request.path = "/opt/app" + std::to_string(i);
    expected.insert(ProcessLibraryAddress("app" + std::to_string(i)));
    StartOnlineThreatVerifier(request, services);
  }
  // A lookup that still read the caller's object would now see a path without a folder and open
  // nothing, or open a wrong name.
  request.path = "changed after the start";

  std::unique_lock lock(recorder_.mutex);
  // The wait releases the mutex so that lookups can record, and holds it again when it returns,
  // which makes reading the list below sound. Twenty entries that equal a set of twenty also rule
  // out duplicates.
  ASSERT_TRUE(recorder_.changed.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return recorder_.opened.size() == 20; }));
  EXPECT_EQ(std::set<std::string>(recorder_.opened.begin(), recorder_.opened.end()), expected);
}

// The digest is of the program the process runs, read through the process. Whatever someone
// planted at its path since (a pipe that never answers, an endless device, a file of their
// own) is never read, and a process that is gone gives the digest failure.
TEST_F(OnlineLookup, DigestIsOfTheRunningProgramNeverOfWhatLiesAtItsPath) {
  const std::string program = files_.Str() + "/program";
  fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", program);
  fs::permissions(program, fs::perms(0755));
  // This must come before the child starts, as Linux refuses to write to a program file that is
  // being run. The temporary stream closes at the end of the statement; a file still open for
  // writing could not be started.
  std::ofstream(program, std::ios::app) << "our own";  // a digest no other file has
  // Taken now, while the path still leads to the copy that the child will run.
  const std::string expected = [&] {
    const UniqueFd file(::open(program.c_str(), O_RDONLY));
    return GetMD5ChecksumOfFile(file.Get()).value();
  }();
  testing::ChildProcess child({program, "60"});
  ASSERT_TRUE(child.WaitUntilRunning(program));
  auto source = std::make_shared<LinuxProcessSource>();
  // The start time found here goes with the process id into the lookups below, because an id alone
  // can be used again by a later process.
  const ProcessProbe probe = source->ProbeProcess(child.Pid());
  ASSERT_EQ(probe.presence, ProcessPresence::kReadable);
  // The running child keeps the file's content alive, but its path is now free for planting.
  fs::remove(program);

  OnlineLookupServices services = recorder_.Services(tempDir_, 42'000'000);
  services.openProgramFile = [source](uint32_t pid, uint64_t startTime) {
    return source->OpenProgramFile(pid, startTime);
  };
  const fs::path page = runtime_.Path() / "kalvoran" / "Kalvoran_Temp" / "VirusTotalCheck_42.html";
  const auto plant = [&](const std::string& at, const std::string& what) {
    // Clears what the previous round left, and does nothing if the name is free. Without it,
    // mkfifo and create_symlink would fail on an existing name, and the "file" round would write
    // through the link to the device.
    fs::remove(at);
    if (what == "pipe") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    } else if (what == "device") {
      fs::create_symlink("/dev/zero", at);
    } else {
      std::ofstream(at) << "planted";
    }
  };
  for (const std::string what : {"pipe", "device", "file"}) {
    SCOPED_TRACE(what);
    plant(program, what);
    // Linux adds " (deleted)" to the target shown by a process's exe link once the file is gone,
    // so code that used that text as a path would end up here.
    plant(program + " (deleted)", what);
    // Otherwise a page left from the previous round could pass for this round's result.
    fs::remove(page);
    // Run aside, so that a read that never ends shows as a failure rather than a hang.
    auto lookup = std::async(std::launch::async, [&] {
      return OnlineThreatVerifierThread(
          {program, true, false, false, child.Pid(), probe.identity.startTime}, services);
    });
    // Returning from the test would not help here: the future's destructor waits for its thread,
    // so a stuck lookup would hang the run. Hence the immediate exit.
    if (lookup.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the digest never ended";
      ::_exit(1);
    }
    EXPECT_EQ(lookup.get(), 1);
    std::ifstream in(page, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), VirusTotalPageText(expected));
  }
  EXPECT_TRUE(recorder_.errors.empty());

  // Another process under the same id, or none: no digest at all.
  EXPECT_EQ(OnlineThreatVerifierThread(
                {program, true, false, false, child.Pid(), probe.identity.startTime + 1}, services),
            0);
  child.End();
  // The same id and start time worked while the child lived, so the failure comes from its end
  // alone.
  EXPECT_EQ(OnlineThreatVerifierThread(
                {program, true, false, false, child.Pid(), probe.identity.startTime}, services),
            0);
  // One message for each of the two refused lookups.
  EXPECT_EQ(recorder_.errors.size(), 2u);
}

}  // namespace
}  // namespace kalvoran
