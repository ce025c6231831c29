/*
 * Tells 32-bit from 64-bit, for ELF files by their first bytes and for machines by name.
 */
#include "platform/linux/elf_class.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>

namespace kalvoran {

std::optional<ElfClass> ElfClassOf(std::string_view header) {
  // More than EI_CLASS bytes also covers the magic, which lies before that index.
  if (header.size() <= EI_CLASS || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  switch (static_cast<unsigned char>(header[EI_CLASS])) {
    case ELFCLASS32:
      return ElfClass::k32;
    case ELFCLASS64:
      return ElfClass::k64;
    default:
      return std::nullopt;
  }
}

std::optional<ElfClass> ReadElfClass(int fd) {
  char header[EI_CLASS + 1];
  // A file too short for the class byte is treated like a failed read.
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    return std::nullopt;
  }
  return ElfClassOf(std::string_view(header, sizeof header));
}

bool IsMachine64bit(std::string_view machine) {
  // x86_64, aarch64(_be), ppc64(le), mips64, riscv64, sparc64, loongarch64, ia64, parisc64 ...
  return machine.find("64") != std::string_view::npos || machine == "s390x" || machine == "alpha";
}

}  // namespace kalvoran
