#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "seams/private_temp_dir.h"

namespace kalvoran {

// Gives the banner as a device-independent bitmap: its 40-byte information header followed by
// its pixels (970 x 110, 32 bits per pixel). Asked for only when the copy has to be written.
using BannerDibSource = std::function<std::string()>;

// The BMP file for a device-independent bitmap: the 14-byte file header, then the information
// header and the pixels. The sizes come from the information header; nothing when the bitmap
// is shorter than its header says.
std::optional<std::string> BannerBitmapFile(std::string_view dib);

// "Kalvoran_banner<version>.bmp".
std::string BannerFileName();

// Writes the banner into the private temporary directory unless a file of that name is
// already there: an existing copy is never rewritten. True when the file is there afterwards.
bool SaveBannerToFile(const PrivateTempDir& tempDir, std::string_view fileName,
                      const BannerDibSource& loadDib);

// Saves the banner for an HTML report and gives the path the page shows it from; empty when
// no copy of ours is there, so that the page never names a file someone else put there.
std::string SaveReportBanner(const PrivateTempDir& tempDir, const BannerDibSource& loadDib);

}  // namespace kalvoran
