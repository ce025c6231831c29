#pragma once

#include <optional>
#include <string_view>

namespace kalvoran {

enum class ElfClass { k32, k64 };

// The class of an ELF file from its first bytes; nullopt when they are not an ELF header.
std::optional<ElfClass> ElfClassOf(std::string_view header);
// Reads the header of an open file (from offset 0, whatever the file position).
std::optional<ElfClass> ReadElfClass(int fd);

// Whether a kernel machine name (uname -m) is a 64-bit architecture.
bool IsMachine64bit(std::string_view machine);

}  // namespace kalvoran
