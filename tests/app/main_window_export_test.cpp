/*
 * Runs the export command with a queued file choice and checks the report written, the program it
 * is handed to and what the user is told. The chosen filter decides the type and with it the
 * extension of the file. Cancelling and a failing write must both leave no file behind and hand
 * nothing over.
 */
#include <QFile>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialog_seams.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as empty text, so a content check on it fails.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MainWindowExportTest : public WindowTest {
 protected:
  void Export(const std::filesystem::path& path, int filterIndex) {
    // The choice has to be queued before the action runs, since the action asks for it on the way.
    FileDialogs::SetNextSaveChoice(
        SaveFileChoice{QString::fromStdString(path.string()), filterIndex});
    TriggerAction(*window, "Export");
  }
};

TEST_F(MainWindowExportTest, WritesTheChosenTypeUnderTheTypedNameAndOpensIt) {
  OpenWindow();
  TempDir out;
  Export(out.Path() / "report.txt", 1);
  EXPECT_THAT(FileDialogs::TakeRequestedFileNames(), ElementsAre(QStringLiteral("KalvoranReport")));
  const std::filesystem::path html = out.Path() / "report.html";
  ASSERT_TRUE(std::filesystem::exists(html));
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "report.txt"));
  EXPECT_THAT(ReadFile(html), HasSubstr("sshd"));

  // Just the part after the last dot is replaced: a.b.c becomes a.b.xml.
  Export(out.Path() / "a.b.c", 2);
  const std::filesystem::path xml = out.Path() / "a.b.xml";
  ASSERT_TRUE(std::filesystem::exists(xml));
  EXPECT_THAT(ReadFile(xml), HasSubstr("<process_network_report"));
  EXPECT_THAT(ReadFile(xml), HasSubstr("System Idle Process"));

  EXPECT_THAT(shell->calls,
              ElementsAre(FakeShellHandoff::Call{"OpenWithDefaultHandler", {html.string()}},
                          FakeShellHandoff::Call{"OpenInTextEditor", {xml.string()}}));
  EXPECT_TRUE(MessageBoxes::TakeShownTexts().empty());
}

TEST_F(MainWindowExportTest, CancelWritesNothingAndAnUnwritableFolderIsReported) {
  OpenWindow();
  FileDialogs::SetNextSaveChoice(std::nullopt);
  TriggerAction(*window, "Export");
  EXPECT_TRUE(shell->calls.empty());

  TempDir out;
  Export(out.Path() / "missing" / "report", 1);
  const std::vector<QString> shown = MessageBoxes::TakeShownTexts();
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_FALSE(shown[0].isEmpty());
  EXPECT_TRUE(shell->calls.empty());
  // The export reports the missing folder and does not create it.
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "missing"));
}

}  // namespace
}  // namespace kalvoran::testing
