/*
 * Computes a file's MD5 digest from an open descriptor by feeding fixed-size pieces to OpenSSL and
 * writing the result as hexadecimal text. The descriptor stays open and belongs to the caller, but
 * its read position moves.
 */
#include "online/file_md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace kalvoran {
namespace {

constexpr std::size_t kReadBytes = 10000;

// Lets unique_ptr release the context on every return path, the early failures included.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string HexDigits(const unsigned char* bytes, unsigned int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (unsigned int i = 0; i < count; ++i) {
    // High half first, so the byte 0xAF becomes "af".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::optional<std::string> GetMD5ChecksumOfFile(int fd) {
  // The file is read once from start to end.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return std::nullopt;
  }
  std::array<unsigned char, kReadBytes> buffer;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      // A signal interrupted the read before any data arrived; no bytes were lost, so it is simply
      // tried again.
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    // Zero means end of file, while a short positive count is just a smaller piece.
    if (count == 0) {
      break;
    }
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1) {
      return std::nullopt;
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int digestBytes = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digestBytes) != 1) {
    return std::nullopt;
  }
  return HexDigits(digest.data(), digestBytes);
}

}  // namespace kalvoran
