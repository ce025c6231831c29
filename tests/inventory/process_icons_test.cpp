/*
 * Checks which desktop icon a process gets from its program path, or that it gets none and the
 * default applies. RowOf turns a listed name back into facts, moving a trailing " *32" into the
 * 32-bit flag.
 */
#include "inventory/process_icons.h"

#include <gtest/gtest.h>

#include "tables/text_table.h"

namespace kalvoran {
namespace {

ProcessFacts RowOf(const std::string& name, const std::string& path) {
  ProcessFacts facts;
  facts.is32Bit = name.ends_with(" *32");
  facts.name = facts.is32Bit ? name.substr(0, name.size() - 4) : name;
  facts.path = path;
  return facts;
}

TEST(ProcessIcons, ChoosesTheProgramsIconOrTheDefault) {
  DesktopIconIndex index;
  index.Add("/usr/bin/editor", "accessories-text-editor");
  index.Add("/usr/bin/editor", "second-entry-loses");
  index.Add("/usr/lib/svchost.exe", "wine");
  index.Add("/", "root");

  const struct {
    const char* name;
    const char* path;
    std::optional<std::string> icon;
  } cases[] = {
      {"editor", "/usr/bin/editor", "accessories-text-editor"},
      {"editor *32", "/usr/bin/editor", "accessories-text-editor"},
      {"other", "/usr/bin/other", std::nullopt},
      {"SvcHost.EXE", "/usr/lib/svchost.exe", std::nullopt},
      {"dllhost.exe", "/usr/lib/svchost.exe", std::nullopt},
      {"svchost.exe *32", "/usr/lib/svchost.exe", "wine"},
      {"x", "/", std::nullopt},
      {"x", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.path);
    EXPECT_EQ(ProcessIconFor(RowOf(c.name, c.path), index), c.icon);
  }
}

}  // namespace
}  // namespace kalvoran
