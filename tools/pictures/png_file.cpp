// SPDX-License-Identifier: MIT
#include "pictures/png_file.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/services.h"

namespace nimbo::pictures {

namespace {

using Bytes = std::vector<std::uint8_t>;

png_image BlankImage() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  return image;
}

}  // namespace

DisplayPalette DefaultDisplayPalette() {
  DisplayPalette palette{};
  for (int index = 0; index < 256; ++index) palette[index] = PaletteArgb(index);
  return palette;
}

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> indices,
                                    const DisplayPalette& palette) {
  if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * height) {
    throw std::invalid_argument("the colour indices do not fill the picture");
  }
  Bytes rgb;
  rgb.reserve(indices.size() * 3);
  for (const std::uint8_t index : indices) {
    const std::uint32_t argb = palette[index];
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                           static_cast<std::uint8_t>(argb)});
  }
  png_image image = BlankImage();
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The first call only measures, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    throw std::runtime_error(std::string("cannot encode the picture: ") + image.message);
  }
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
    throw std::runtime_error(std::string("cannot encode the picture: ") + image.message);
  }
  png.resize(size);
  return png;
}

bool WritePng(const std::string& path, int width, int height,
              std::span<const std::uint8_t> indices, const DisplayPalette& palette) {
  const Bytes png = EncodePng(width, height, indices, palette);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file.flush());
}

std::optional<RgbImage> DecodePng(std::span<const std::uint8_t> bytes) {
  png_image image = BlankImage();
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbImage picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

std::optional<RgbImage> ReadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePng(bytes);
}

}  // namespace nimbo::pictures
