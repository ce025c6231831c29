/*
 * Follows desktop files from text to use: an entry is parsed, its Exec line split into arguments,
 * and field codes replaced by a file. The fixture tests then run directory trees through
 * ScanDesktopIcons and TextEditorCommand, where the order of the directories decides which of
 * several answers wins. The last tests feed made-up environments to the functions that yield such
 * directory lists, including the stricter choice of a cache folder for uid 0.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/desktop_applications.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/xdg_dirs.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using testing::TempDir;
using Args = std::vector<std::string>;

// The C++ literal \\s reaches the parser as the escape \s, which stands for a space. Name[de] must
// not replace Name, and the spaces around the equals sign of TryExec must not end up in key or
// value. Text without a [Desktop Entry] group gives nullopt, not an empty entry.
TEST(DesktopEntry, ReadsTheDesktopEntryGroupOnly) {
  const auto entry = ParseDesktopEntry(
      "# comment\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Text\\sEditor\n"
      "Name[de]=Texteditor\n"
      "Exec=editor %F\n"
      "TryExec = editor\n"
      "Icon=accessories-text-editor\n"
      "NoDisplay=true\n"
      "[Desktop Action new]\n"
      "Exec=other\n"
      "Icon=other\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->type, "Application");
  EXPECT_EQ(entry->name, "Text Editor");
  EXPECT_EQ(entry->exec, "editor %F");
  EXPECT_EQ(entry->tryExec, "editor");
  EXPECT_EQ(entry->icon, "accessories-text-editor");
  EXPECT_TRUE(entry->noDisplay);
  EXPECT_FALSE(entry->hidden);
  EXPECT_FALSE(ParseDesktopEntry("[Other]\nExec=x\n").has_value());
}

TEST(DesktopEntry, SplitsExecByItsQuotingRules) {
  // An unclosed quote gives nullopt while an empty line gives an empty list, so the optional keeps
  // a malformed line apart from one without arguments. Inside quotes a backslash is dropped before
  // a quote, dollar, backslash or backtick, and $HOME stays as text because nothing expands
  // variables.
  const struct {
    const char* exec;
    std::optional<Args> arguments;
  } cases[] = {
      {"editor %F", Args{"editor", "%F"}},
      {"  a   b  ", Args{"a", "b"}},
      {"\"/opt/my app/run\" --x", Args{"/opt/my app/run", "--x"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"",
       Args{"sh", "-c", "echo \"hi\" $HOME \\ `x`"}},
      {"\"\"", Args{""}},
      {"broken \"quote", std::nullopt},
      {"", Args{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(SplitExec(c.exec), c.arguments);
  }
}

TEST(DesktopEntry, ExpandsFieldCodesForOneFile) {
  DesktopEntry entry;
  entry.name = "Editor";
  entry.icon = "ed";
  // The newline, the markup characters and the byte 0xff, which is not valid UTF-8, must arrive in
  // the command unchanged.
  const std::string file = "/tmp/a b\n<&>\xff.xml";
  // The file goes in once: with both %F and %f the second argument vanishes, and with no file code
  // at all the file is appended, as after 100%. %i grows into two arguments, --icon and the icon
  // name, while %d and %m leave nothing behind.
  const struct {
    Args exec;
    Args command;
  } cases[] = {
      {{"ed", "%f"}, {"ed", file}},
      {{"ed", "%U"}, {"ed", file}},
      {{"ed", "%F", "%f"}, {"ed", file}},
      {{"ed", "--file=%f"}, {"ed", "--file=" + file}},
      {{"ed", "%i", "%c", "%k", "100%%"},
       {"ed", "--icon", "ed", "Editor", "/e.desktop", "100%", file}},
      {{"ed", "%d", "%m"}, {"ed", file}},
      {{"ed"}, {"ed", file}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandExec(c.exec, entry, "/e.desktop", file), c.command);
  }
}

// Data directories of a user and of the system, and a bin directory with programs.
class DesktopFixture : public ::testing::Test {
 protected:
  // Programs need execute permission to be found, so not-executable is left without it. The search
  // path starts with a folder that does not exist, which lookups have to pass over, and the user's
  // data directory stands first because the earlier one takes precedence.
  void SetUp() override {
    for (const char* program :
         {"editor", "viewer", "helper", "python3", "tool", "real-tool", "lister"}) {
      const auto path = dir.Write(std::string("bin/") + program, "#!/bin/sh\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    dir.Write("bin/not-executable", "");
    dir.Link("bin/linked-tool", dir.Str() + "/bin/real-tool");
    dir.Write("share/script.py", "print(1)\n");
    searchPath = {dir.Str() + "/nowhere", dir.Str() + "/bin"};
    dataDirs = {dir.Str() + "/user", dir.Str() + "/system"};
  }

  // Fixes the type to Application, so an entry of another type has to be written with dir.Write.
  void Entry(const std::string& relative, const std::string& body) {
    dir.Write(relative, "[Desktop Entry]\nType=Application\n" + body);
  }

  std::string Bin(const std::string& program) const { return dir.Str() + "/bin/" + program; }

  TempDir dir;
  std::vector<std::string> searchPath;
  std::vector<std::string> dataDirs;
};

TEST_F(DesktopFixture, IndexesIconsOfProgramsThatCanBeFound) {
  Entry("system/applications/editor.desktop", "Exec=editor %F\nIcon=system-editor\n");
  // Same file name as the system entry above: the copy in the earlier data directory wins.
  Entry("user/applications/editor.desktop", "Exec=editor %F\nIcon=user-editor\n");
  Entry("system/applications/viewer-helper.desktop",
        "Exec=viewer --handle %u\nIcon=helper-icon\nNoDisplay=true\n");
  // The env command and the LANG=C assignment have to be skipped before viewer is recognised as
  // the program.
  Entry("system/applications/viewer.desktop", "Exec=env LANG=C viewer\nIcon=viewer-icon\n");
  Entry("system/applications/gone.desktop", "Exec=helper\nIcon=gone\nHidden=true\n");
  Entry("system/applications/script.desktop",
        "Exec=python3 " + dir.Str() + "/share/script.py\nIcon=script\n");
  // One entry supplies its icon under three paths: the link in Exec, the link's target and the
  // TryExec program. It lies in a subfolder, so the scan has to descend.
  Entry("system/applications/vendor/tool.desktop",
        "Exec=\"" + Bin("linked-tool") + "\" --x\nTryExec=helper\nIcon=/icons/tool.png\n");
  Entry("system/applications/noicon.desktop", "Exec=not-executable\nIcon=x\n");
  Entry("system/applications/lister.desktop", "Exec=lister \"\" %f\nIcon=lister-icon\n");
  dir.Write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nIcon=l\nExec=tool\n");

  const DesktopIconIndex index = ScanDesktopIcons(dataDirs, searchPath);
  EXPECT_EQ(index.IconFor(Bin("editor")), "user-editor");
  EXPECT_EQ(index.IconFor(Bin("viewer")), "viewer-icon");  // shown entries before helpers
  EXPECT_EQ(index.IconFor(Bin("python3")), std::nullopt);  // interpreter of a script
  EXPECT_EQ(index.IconFor(Bin("linked-tool")), "/icons/tool.png");
  EXPECT_EQ(index.IconFor(Bin("real-tool")), "/icons/tool.png");  // the path a process shows
  EXPECT_EQ(index.IconFor(Bin("helper")), "/icons/tool.png");     // TryExec, not the hidden one
  EXPECT_EQ(index.IconFor(Bin("not-executable")), std::nullopt);
  EXPECT_EQ(index.IconFor(Bin("lister")), "lister-icon");  // an empty argument is an argument
  EXPECT_EQ(index.IconFor(Bin("tool")), std::nullopt);     // only a link entry names it
}

TEST_F(DesktopFixture, FindsTheTextEditorOfTheDesktop) {
  Entry("system/applications/editor.desktop", "Name=Editor\nExec=editor --new %f\n");
  Entry("system/applications/viewer.desktop", "Exec=viewer %U\n");
  Entry("system/applications/gone.desktop", "Exec=nothere %f\n");
  const std::string configDir = dir.Str() + "/config";
  const std::vector<std::string> configDirs = {configDir};
  // The space and the quotes show that the path stays one argument and gets no shell quoting.
  const std::string document = "/tmp/report \"1\".xml";

  // Nothing chosen anywhere: none.
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath), std::nullopt);

  // Installed handlers when nobody chose one.
  dir.Write("system/applications/mimeinfo.cache",
            "[MIME Cache]\ntext/plain=gone.desktop;viewer.desktop;\n");
  // gone.desktop comes first in the cache, but its program nothere is not on the search path, so
  // viewer is next.
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath),
            (Args{"viewer", document}));

  // The user's choice; an uninstalled first choice is passed over.
  dir.Write("config/mimeapps.list",
            "[Added Associations]\ntext/plain=viewer.desktop;\n"
            "[Default Applications]\ntext/plain=missing.desktop;editor.desktop;\n");
  // The cache written above still names viewer; the Default Applications list outranks it, and the
  // Added Associations group as well.
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath),
            (Args{"editor", "--new", document}));

  // A desktop's own list comes first.
  dir.Write("config/kde-mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {"kde"}, searchPath),
            (Args{"viewer", document}));
}

TEST_F(DesktopFixture, PassesOverTextEditorsThatNeedATerminal) {
  // Its Exec names a program that can be found, so Terminal=true is the only reason to pass it
  // over.
  Entry("system/applications/vim.desktop", "Exec=editor %F\nTerminal=true\n");
  Entry("system/applications/viewer.desktop", "Exec=viewer %U\nTerminal=false\n");
  const std::vector<std::string> configDirs = {dir.Str() + "/config"};
  const std::string document = "/tmp/report.xml";

  // The only handler: none, so the document goes to the desktop's default handler.
  dir.Write("system/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=vim.desktop;\n");
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath), std::nullopt);

  // Chosen by the user, or first among the installed ones: the next handler is taken.
  dir.Write("config/mimeapps.list",
            "[Default Applications]\ntext/plain=vim.desktop;viewer.desktop;\n");
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath),
            (Args{"viewer", document}));
  std::filesystem::remove(dir.Path() / "config/mimeapps.list");
  dir.Write("system/applications/mimeinfo.cache",
            "[MIME Cache]\ntext/plain=vim.desktop;viewer.desktop;\n");
  EXPECT_EQ(TextEditorCommand(document, configDirs, dataDirs, {}, searchPath),
            (Args{"viewer", document}));
}

TEST(XdgDirs, FollowTheEnvironmentWithTheStandardDefaults) {
  // The inner lambda holds its own copy of the map, so the lookup outlives the call to env. A name
  // missing from the map reads as an unset variable.
  const auto env = [](std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
      const auto found = values.find(name);
      return found == values.end() ? std::nullopt : std::optional(found->second);
    };
  };
  const auto plain = env({{"HOME", "/home/u"}});
  EXPECT_EQ(XdgDataDirs(plain), (Args{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
  EXPECT_EQ(XdgConfigDirs(plain), (Args{"/home/u/.config", "/etc/xdg"}));
  EXPECT_EQ(KalvoranCacheDir(plain, 1000), "/home/u/.cache/kalvoran");
  EXPECT_EQ(ExecutableSearchPath(plain), (Args{"/usr/local/bin", "/usr/bin", "/bin"}));

  const auto set = env({{"HOME", "/home/u"},
                        {"XDG_DATA_HOME", "/d"},
                        {"XDG_DATA_DIRS", "/a:relative::/b"},
                        {"XDG_CACHE_HOME", "relative"},
                        {"PATH", "/x:.:/y"},
                        {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
  EXPECT_EQ(XdgDataDirs(set), (Args{"/d", "/a", "/b"}));
  // A relative XDG_CACHE_HOME counts as unset, so the default under HOME applies.
  EXPECT_EQ(KalvoranCacheDir(set, 1000), "/home/u/.cache/kalvoran");
  EXPECT_EQ(ExecutableSearchPath(set), (Args{"/x", "/y"}));
  EXPECT_EQ(CurrentDesktops(set), (Args{"ubuntu", "gnome"}));

  // With neither HOME nor XDG_CACHE_HOME an ordinary user gets an empty path; uid 0 falls back to
  // the home folder of its password entry, as the next test expects.
  EXPECT_EQ(KalvoranCacheDir(env({}), 1000), "");
}

// Root started from a user's shell may keep that user's HOME; its cache must not land in
// folders that user can change or point elsewhere. A folder only root can change, as the metrics
// service names, is kept.
TEST(XdgDirs, RootsCacheLiesOnlyInFoldersRootAloneCanChange) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of another user need root to make";
  }
  TempDir dir;
  dir.Write("user/.keep", "");
  dir.Write("elsewhere/.keep", "");
  dir.Write("rootonly/cache/.keep", "");
  dir.Link("user/.cache", dir.Str() + "/elsewhere");
  dir.Link("rootlink", dir.Str() + "/rootonly/cache");
  ASSERT_EQ(::chown((dir.Str() + "/user").c_str(), 65534, 65534), 0);
  passwd* root = ::getpwuid(0);
  ASSERT_NE(root, nullptr);
  const std::string rootsOwn = std::string(root->pw_dir) + "/.cache/kalvoran";

  const auto only = [](const char* name, std::string value) {
    return [name, value](const char* asked) -> std::optional<std::string> {
      return std::string_view(asked) == name ? std::optional(value) : std::nullopt;
    };
  };
  EXPECT_EQ(KalvoranCacheDir(only("HOME", dir.Str() + "/user"), 0), rootsOwn);
  EXPECT_EQ(KalvoranCacheDir(only("XDG_CACHE_HOME", dir.Str() + "/user/.cache"), 0), rootsOwn);
  // The link's target is accepted when it is named directly further down; reached through the link
  // it is refused.
  EXPECT_EQ(KalvoranCacheDir(only("XDG_CACHE_HOME", dir.Str() + "/rootlink"), 0), rootsOwn);
  EXPECT_EQ(KalvoranCacheDir(only("XDG_CACHE_HOME", "/tmp"), 0), rootsOwn);
  EXPECT_EQ(KalvoranCacheDir(only("PATH", "/bin"), 0), rootsOwn);
  EXPECT_EQ(KalvoranCacheDir(only("XDG_CACHE_HOME", dir.Str() + "/rootonly/cache"), 0),
            dir.Str() + "/rootonly/cache/kalvoran");
  // The folder need not exist yet; here its parent belongs to root.
  EXPECT_EQ(KalvoranCacheDir(only("XDG_CACHE_HOME", dir.Str() + "/rootonly/new"), 0),
            dir.Str() + "/rootonly/new/kalvoran");
  // An ordinary user's own links are theirs to make.
  EXPECT_EQ(KalvoranCacheDir(only("HOME", dir.Str() + "/user"), 65534),
            dir.Str() + "/user/.cache/kalvoran");
}

}  // namespace
}  // namespace kalvoran
