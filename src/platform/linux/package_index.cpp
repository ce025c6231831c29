/*
 * Builds, checks and searches an index from path hash to package, held as one array of 64-bit
 * words. Build lays out header, key, package words, hashes, owners, strings and checksum in that
 * order, then passes the block through FromImage like one that was read back. Layout works out
 * where each section starts from the header's counts and refuses a block that breaks a rule Find
 * relies on, so Find checks no bounds itself. The section order has to change in Build and Layout
 * together.
 */
#include "platform/linux/package_index.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kalvoran {
namespace {

// "KLVDPKG" and a format number; a block written by another byte order does not match either.
constexpr uint64_t kMagic = 0x474B5044564C4B01ull;
constexpr uint64_t kFormatVersion = 2;

// Header words.
enum : std::size_t {
  kMagicWord = 0,
  kVersionWord = 1,
  kStampWord = 2,
  // With ten stamp words this is 12, and the header ends at 16. Resizing the stamp moves all that
  // follows, so it needs a new kFormatVersion.
  kKeyBytesWord = kStampWord + std::tuple_size_v<decltype(DatabaseStamp::words)>,
  kPackageCountWord,
  kPathCountWord,
  kStringBytesWord,
  kHeaderWords,
};

// Limits far beyond any real database, so that sizes computed from a damaged header cannot
// overflow.
constexpr uint64_t kMaxKeyBytes = 1 << 16;
constexpr uint64_t kMaxPackages = 1 << 24;
constexpr uint64_t kMaxPaths = 1 << 28;
constexpr uint64_t kMaxStringBytes = 1ull << 31;

// Rounds up to whole words: 0 bytes take 0 words, 8 take 1 and 9 take 2.
uint64_t WordsFor(uint64_t bytes) {
  return (bytes + 7) / 8;
}

uint64_t Mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

uint64_t Checksum(const uint64_t* words, std::size_t count) {
  uint64_t sum = 0x9E3779B97F4A7C15ull ^ count;
  for (std::size_t i = 0; i < count; ++i) {
    sum = (sum ^ words[i]) * 0x100000001B3ull;
    sum ^= sum >> 29;
  }
  return Mix(sum);
}

}  // namespace

uint64_t PathHash(std::string_view path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : path) {
    // The hashes are stored, so a change here needs a new kFormatVersion. The cast gives bytes
    // above 127 one value whether plain char is signed or not.
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  return Mix(hash ^ path.size());
}

PackageIndex PackageIndex::Build(const DatabaseStamp& stamp, std::string_view databaseKey,
                                 const std::vector<DpkgPackage>& packages,
                                 std::vector<std::pair<uint64_t, uint32_t>> entries) {
  // Pairs sort by hash, then by package index, and unique keeps the first of equal hashes: (7, 3)
  // and (7, 1) leave (7, 1).
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                entries.end());

  std::string strings;
  std::vector<uint64_t> packageWords;
  const auto addString = [&strings](std::string_view text) {
    const uint64_t at = strings.size();
    strings.append(text);
    // Offset in the high half, length in the low one: 5 bytes at offset 10 give
    // 0x0000000A00000005.
    return (at << 32) | text.size();
  };
  for (const DpkgPackage& package : packages) {
    packageWords.push_back(addString(package.maintainerName));
    packageWords.push_back(addString(package.summary));
  }

  std::vector<uint64_t> image(kHeaderWords, 0);
  image[kMagicWord] = kMagic;
  image[kVersionWord] = kFormatVersion;
  std::copy(stamp.words.begin(), stamp.words.end(), image.begin() + kStampWord);
  image[kKeyBytesWord] = databaseKey.size();
  image[kPackageCountWord] = packages.size();
  image[kPathCountWord] = entries.size();
  image[kStringBytesWord] = strings.size();

  const auto appendBytes = [&image](std::string_view bytes) {
    const std::size_t at = image.size();
    // Zeros fill the last word, so the same input gives the same image and checksum.
    image.resize(at + WordsFor(bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(image.data() + at));
  };
  appendBytes(databaseKey);
  image.insert(image.end(), packageWords.begin(), packageWords.end());
  // Hashes stand apart from their owners so that Find can search them as one plain sorted array;
  // position i means the same entry in both.
  for (const auto& entry : entries) {
    image.push_back(entry.first);
  }
  std::string owners(entries.size() * sizeof(uint32_t), '\0');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(owners.data() + i * sizeof(uint32_t), &entries[i].second, sizeof(uint32_t));
  }
  appendBytes(owners);
  appendBytes(strings);
  image.push_back(Checksum(image.data(), image.size()));

  // value() throws if Layout refuses the block, as it does when an entry's package index is not
  // below packages.size().
  return FromImage(std::move(image)).value();
}

std::optional<PackageIndex> PackageIndex::FromImage(std::vector<uint64_t> image) {
  PackageIndex index;
  index.owned_ = std::move(image);
  // Moving a vector hands over its buffer, so this pointer still holds once the index is moved
  // into the result.
  index.words_ = index.owned_.data();
  index.wordCount_ = index.owned_.size();
  if (!index.Layout()) {
    return std::nullopt;
  }
  return index;
}

std::optional<PackageIndex> PackageIndex::FromMapping(MappedFile mapping) {
  if (!mapping.Valid() || mapping.Size() % sizeof(uint64_t) != 0) {
    return std::nullopt;
  }
  PackageIndex index;
  index.words_ = static_cast<const uint64_t*>(mapping.Data());
  index.wordCount_ = mapping.Size() / sizeof(uint64_t);
  index.mapping_ = std::move(mapping);
  if (!index.Layout()) {
    return std::nullopt;
  }
  return index;
}

bool PackageIndex::Layout() {
  // The length is tested first, so that no header word is read from a block too short to hold one.
  if (wordCount_ < kHeaderWords + 1 || words_[kMagicWord] != kMagic ||
      words_[kVersionWord] != kFormatVersion) {
    return false;
  }
  keyBytes_ = words_[kKeyBytesWord];
  packageCount_ = words_[kPackageCountWord];
  pathCount_ = words_[kPathCountWord];
  stringBytes_ = words_[kStringBytesWord];
  if (keyBytes_ > kMaxKeyBytes || packageCount_ > kMaxPackages || pathCount_ > kMaxPaths ||
      stringBytes_ > kMaxStringBytes) {
    return false;
  }
  keyWord_ = kHeaderWords;
  packagesWord_ = keyWord_ + WordsFor(keyBytes_);
  hashesWord_ = packagesWord_ + 2 * packageCount_;
  ownersWord_ = hashesWord_ + pathCount_;
  stringsWord_ = ownersWord_ + WordsFor(pathCount_ * sizeof(uint32_t));
  // A 5-byte key, 2 packages, 3 paths and 20 string bytes put the packages at 17, hashes at 21,
  // owners at 24, strings at 26 and the checksum at 29, so the block must have 30 words. That size
  // is compared before the checksum word is read.
  const std::size_t checksumWord = stringsWord_ + WordsFor(stringBytes_);
  if (wordCount_ != checksumWord + 1 || words_[checksumWord] != Checksum(words_, checksumWord)) {
    return false;
  }
  for (uint64_t i = 0; i < 2 * packageCount_; ++i) {
    const uint64_t word = words_[packagesWord_ + i];
    // Each half is below 2^32, so the sum cannot wrap in 64 bits.
    if ((word >> 32) + (word & 0xFFFFFFFFu) > stringBytes_) {
      return false;
    }
  }
  const uint64_t* hashes = words_ + hashesWord_;
  for (uint64_t i = 0; i < pathCount_; ++i) {
    // Strictly ascending: Find's binary search needs the order, and a repeated hash would have two
    // owners.
    if (i > 0 && hashes[i - 1] >= hashes[i]) {
      return false;
    }
    uint32_t owner = 0;
    std::memcpy(&owner, reinterpret_cast<const char*>(words_ + ownersWord_) + 4 * i, 4);
    if (owner >= packageCount_) {
      return false;
    }
  }
  return true;
}

DatabaseStamp PackageIndex::Stamp() const {
  DatabaseStamp stamp;
  std::copy_n(words_ + kStampWord, stamp.words.size(), stamp.words.begin());
  return stamp;
}

std::string_view PackageIndex::DatabaseKey() const {
  return {reinterpret_cast<const char*>(words_ + keyWord_), static_cast<std::size_t>(keyBytes_)};
}

std::optional<PackageFacts> PackageIndex::Find(uint64_t pathHash) const {
  const uint64_t* first = words_ + hashesWord_;
  const uint64_t* last = first + pathCount_;
  const uint64_t* found = std::lower_bound(first, last, pathHash);
  if (found == last || *found != pathHash) {
    return std::nullopt;
  }
  uint32_t owner = 0;
  // Owners are packed two to a word, so the hash's position counts in steps of 4 bytes.
  std::memcpy(&owner, reinterpret_cast<const char*>(words_ + ownersWord_) + 4 * (found - first), 4);
  const char* strings = reinterpret_cast<const char*>(words_ + stringsWord_);
  const auto text = [strings](uint64_t word) {
    return std::string_view(strings + (word >> 32), static_cast<std::size_t>(word & 0xFFFFFFFFu));
  };
  const uint64_t* package = words_ + packagesWord_ + 2 * owner;
  return PackageFacts{text(package[0]), text(package[1])};
}

}  // namespace kalvoran
