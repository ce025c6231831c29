// Which module file the program loads: the installed one when it is there, else the build
// tree's, beside the program.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "entry/ui_module.h"

namespace kalvoran {
namespace {

struct ModulePathCase {
  const char* name;
  std::string programFolder;
  std::set<std::string> files;
  std::string expected;
};

void PrintTo(const ModulePathCase& given, std::ostream* out) {
  *out << given.name;
}

class UiModulePathTest : public ::testing::TestWithParam<ModulePathCase> {};

TEST_P(UiModulePathTest, ChoosesTheFileThatIsThere) {
  const ModulePathCase& given = GetParam();
  std::set<std::string> looked;
  const std::string chosen =
      UiModulePath(given.programFolder, "../lib/kalvoran", [&](const std::string& file) {
        looked.insert(file);
        return given.files.contains(file);
      });
  EXPECT_EQ(chosen, given.expected);
  // Looked for by its clean path, so an error names the file the way the user knows it.
  for (const std::string& file : looked) {
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UiModulePathTest,
    ::testing::Values(ModulePathCase{"Installed",
                                     "/usr/bin/",
                                     {"/usr/lib/kalvoran/libkalvoran_ui.so",
                                      "/usr/bin/libkalvoran_ui.so"},
                                     "/usr/lib/kalvoran/libkalvoran_ui.so"},
                      ModulePathCase{"InstalledUnderOwnPrefix",
                                     "/opt/kalvoran/bin/",
                                     {"/opt/kalvoran/lib/kalvoran/libkalvoran_ui.so"},
                                     "/opt/kalvoran/lib/kalvoran/libkalvoran_ui.so"},
                      // The build tree has no lib folder: the module beside the program, even if
                      // missing, so that its own load error is what gets reported.
                      ModulePathCase{"BuildTree",
                                     "/src/kalvoran/build/release/",
                                     {"/src/kalvoran/build/release/libkalvoran_ui.so"},
                                     "/src/kalvoran/build/release/libkalvoran_ui.so"},
                      ModulePathCase{"NeitherThere", "/usr/bin/", {}, "/usr/bin/libkalvoran_ui.so"},
                      // Never a path relative to wherever the user happens to be.
                      ModulePathCase{"ProgramFolderUnknown",
                                     "",
                                     {"../lib/kalvoran/libkalvoran_ui.so"},
                                     "libkalvoran_ui.so"}),
    [](const ::testing::TestParamInfo<ModulePathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvoran
