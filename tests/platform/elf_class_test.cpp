/*
 * Writes small files with real and broken ELF headers, reads their class byte through
 * ReadElfClass, and checks which machine names count as 64-bit. A class other than 1 or 2, a wrong
 * magic or a file too short for a header gives nullopt.
 */
#include "platform/linux/elf_class.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// The first bytes of an ELF header of the given class, followed by filler.
std::string ElfHeader(char elfClass) {
  // The literal is split because a hex escape takes in the hex digits that follow it, and the E of
  // ELF is one.
  std::string header =
      "\x7f"
      "ELF";
  header += elfClass;
  // The explicit length keeps the zero byte, at which a plain C string would end.
  header += std::string("\x01\x01\x00", 3);
  header += std::string(56, '\0');
  return header;
}

TEST(ElfClass, ReadsTheClassOfFixtureFiles) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string content;
    std::optional<ElfClass> expected;
  } cases[] = {
      {"prog32", ElfHeader('\x01'), ElfClass::k32},
      {"prog64", ElfHeader('\x02'), ElfClass::k64},
      {"bad-class", ElfHeader('\x03'), std::nullopt},
      {"script", "#!/bin/sh\necho hello\n", std::nullopt},
      {"short",
       "\x7f"
       "EL",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.Write(c.name, c.content);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    ::lseek(fd.Get(), 3, SEEK_SET);  // the header is read from the start whatever the position
    EXPECT_EQ(ReadElfClass(fd.Get()), c.expected);
  }
}

TEST(ElfClass, TellsSixtyFourBitMachines) {
  for (const char* machine :
       {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64", "loongarch64", "alpha"}) {
    EXPECT_TRUE(IsMachine64bit(machine)) << machine;
  }
  for (const char* machine : {"i686", "i386", "armv7l", "mips", "ppc", ""}) {
    EXPECT_FALSE(IsMachine64bit(machine)) << machine;
  }
}

}  // namespace
}  // namespace kalvoran
