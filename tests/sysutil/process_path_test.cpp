/*
 * Runs GetFileNameFromPath over a table of paths: without a slash nothing is found and the name
 * stays empty, while a trailing slash counts as found with an empty name, so the two answers
 * differ.
 */
#include "sysutil/process_path.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

TEST(ProcessPath, FileNameIsTheTextAfterTheLastSlash) {
  const struct {
    std::string path;
    bool found;
    std::string name;
  } cases[] = {
      {"/usr/bin/sleep", true, "sleep"},
      {"sleep", false, ""},
      {"/usr/lib/", true, ""},
      {"", false, ""},
      {"/usr/bin/a b (deleted)", true, "a b (deleted)"},
      {"/x/\xff\n<&>", true, "\xff\n<&>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FileNameFromPath result = GetFileNameFromPath(c.path);
    EXPECT_EQ(result.found, c.found);
    EXPECT_EQ(result.name, c.name);
  }
}

}  // namespace
}  // namespace kalvoran
