#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/dpkg_status.h"
#include "platform/linux/mapped_file.h"

namespace kalvoran {

// The modification stamps of a package database at the time an index was made of it: when any
// word differs, the index is out of date.
struct DatabaseStamp {
  std::array<uint64_t, 10> words{};
  friend bool operator==(const DatabaseStamp&, const DatabaseStamp&) = default;
};

struct PackageFacts {
  std::string_view maintainerName;
  std::string_view summary;
};

// 64-bit hash of a listed path. Paths are kept as hashes: with about 10^5 paths the chance
// that an unlisted path meets a listed one is about 10^-14.
uint64_t PathHash(std::string_view path);

// Which package installed which path, as one block of 64-bit words: the same block is used in
// memory and stored on disk, so loading it is one mapping and one check. A block read back is
// checked whole (size, checksum, every offset and index) before anything in it is used.
class PackageIndex {
 public:
  // entries: (PathHash, index into packages); repeats allowed, the lowest package index wins.
  static PackageIndex Build(const DatabaseStamp& stamp, std::string_view databaseKey,
                            const std::vector<DpkgPackage>& packages,
                            std::vector<std::pair<uint64_t, uint32_t>> entries);
  // nullopt when the block is damaged, cut short or not an index at all.
  static std::optional<PackageIndex> FromImage(std::vector<uint64_t> image);
  static std::optional<PackageIndex> FromMapping(MappedFile mapping);

  std::span<const uint64_t> Image() const { return {words_, wordCount_}; }
  DatabaseStamp Stamp() const;
  std::string_view DatabaseKey() const;
  // The package a path hash belongs to; views into this index.
  std::optional<PackageFacts> Find(uint64_t pathHash) const;

 private:
  PackageIndex() = default;
  bool Layout();  // reads the header, checks the block and sets the fields below

  // The block lives in one of these two.
  std::vector<uint64_t> owned_;
  MappedFile mapping_;
  const uint64_t* words_ = nullptr;
  std::size_t wordCount_ = 0;
  uint64_t packageCount_ = 0;
  uint64_t pathCount_ = 0;
  std::size_t keyWord_ = 0;
  uint64_t keyBytes_ = 0;
  std::size_t packagesWord_ = 0;
  std::size_t hashesWord_ = 0;
  std::size_t ownersWord_ = 0;
  std::size_t stringsWord_ = 0;
  uint64_t stringBytes_ = 0;
};

}  // namespace kalvoran
