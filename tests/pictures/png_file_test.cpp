// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "pictures/png_file.h"
#include "platform/services.h"

namespace nimbo::pictures {
namespace {

// Checks the PNG writer and reader against each other, against a fixed header and against damaged
// input. Picture supplies the colour indices: pixel i gets i * 7 cut to a byte, so pixel 37 gets
// 259 - 256 = 3. As 7 and 256 have no common factor, 256 pixels in a row hold each index once.
// EncodePng turns indices and a palette into bytes, and DecodePng gives back RGB values, which are
// compared with PaletteArgb.
std::vector<std::uint8_t> Picture(int width, int height) {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 7);
  return indices;
}

TEST(PngTest, ReadsBackEveryColourOfAScreen) {
  const std::vector<std::uint8_t> indices = Picture(kScreenWidth, kScreenHeight);
  const std::optional<RgbImage> image =
      DecodePng(EncodePng(kScreenWidth, kScreenHeight, indices, DefaultDisplayPalette()));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, kScreenWidth);
  ASSERT_EQ(image->height, kScreenHeight);
  ASSERT_EQ(image->rgb.size(), indices.size() * 3);
  // A sample of the pixels is enough. From one to the next the index grows by 997 * 7 = 6979,
  // which is 67 modulo 256, so the samples move through the palette.
  for (std::size_t i = 0; i < indices.size(); i += 997) {
    const std::uint32_t argb = PaletteArgb(indices[i]);
    // The casts keep the lowest eight bits, so the alpha byte drops out.
    EXPECT_EQ(image->rgb[3 * i], static_cast<std::uint8_t>(argb >> 16)) << i;
    EXPECT_EQ(image->rgb[3 * i + 1], static_cast<std::uint8_t>(argb >> 8)) << i;
    EXPECT_EQ(image->rgb[3 * i + 2], static_cast<std::uint8_t>(argb)) << i;
  }
}

TEST(PngTest, StartsWithTheSignatureAndAKnownHeaderChecksum) {
  const std::vector<std::uint8_t> png = EncodePng(1, 1, std::vector<std::uint8_t>{15}, DefaultDisplayPalette());
  // 33 bytes are the signature of 8 and the header chunk: 4 for the length, 4 for the type, 13 of
  // data and 4 for the CRC.
  const std::vector<std::uint8_t> start(png.begin(), png.begin() + 33);
  // Signature; IHDR of 13 bytes: 1 x 1, 8 bits, RGB; its CRC as zlib's crc32 gives it.
  const std::vector<std::uint8_t> expected = {
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1,
      0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
  EXPECT_EQ(start, expected);
}

TEST(PngTest, FileRoundTrip) {
  const std::vector<std::uint8_t> indices = Picture(3, 2);
  const std::string path = "png_test_round_trip.png";
  ASSERT_TRUE(WritePng(path, 3, 2, indices, DefaultDisplayPalette()));
  const std::optional<RgbImage> image = ReadPng(path);
  // Removed before the assertion, so a failed read leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(image.has_value());
  // The blue byte of the last of six pixels, which is the last byte of the image.
  EXPECT_EQ(image->rgb[3 * 5 + 2], static_cast<std::uint8_t>(PaletteArgb(indices[5])));
}

TEST(PngTest, RefusesDamagedFiles) {
  const std::vector<std::uint8_t> good = EncodePng(4, 4, Picture(4, 4), DefaultDisplayPalette());
  std::vector<std::uint8_t> flipped = good;
  flipped[60] ^= 0x01;  // a picture byte, so the chunk's CRC no longer fits
  EXPECT_FALSE(DecodePng(flipped).has_value());
  // The closing IEND chunk takes 12 bytes, so the cut also takes 8 bytes from what comes before
  // it.
  EXPECT_FALSE(DecodePng(std::vector<std::uint8_t>(good.begin(), good.end() - 20)).has_value());
  EXPECT_FALSE(DecodePng(std::vector<std::uint8_t>{1, 2, 3}).has_value());
  EXPECT_FALSE(ReadPng("no_such_picture.png").has_value());
}

TEST(PngTest, RefusesIndicesThatDoNotFillThePicture) {
  EXPECT_THROW(EncodePng(3, 3, Picture(3, 2), DefaultDisplayPalette()), std::invalid_argument);
}

}  // namespace
}  // namespace nimbo::pictures
