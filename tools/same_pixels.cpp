// SPDX-License-Identifier: MIT
// Tells whether two PNG files show the same picture, pixel for pixel, however each was
// compressed. For the tests that compare recorded pictures.
//
//   same-pixels EXPECTED ACTUAL
//
// Exit status 0 when they match, 1 when they differ (the first difference is printed),
// 2 when a file cannot be read.
#include <cstdio>
#include <optional>

#include "pictures/png_file.h"

namespace {

std::optional<nimbo::pictures::RgbImage> Read(const char* path) {
  std::optional<nimbo::pictures::RgbImage> image = nimbo::pictures::ReadPng(path);
  if (!image) std::fprintf(stderr, "cannot read the picture %s\n", path);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: same-pixels EXPECTED ACTUAL\n");
    return 2;
  }
  const std::optional<nimbo::pictures::RgbImage> expected = Read(argv[1]);
  const std::optional<nimbo::pictures::RgbImage> actual = Read(argv[2]);
  if (!expected || !actual) return 2;
  if (expected->width != actual->width || expected->height != actual->height) {
    std::printf("%s is %d x %d, %s is %d x %d\n", argv[1], expected->width, expected->height, argv[2],
                actual->width, actual->height);
    return 1;
  }
  for (std::size_t at = 0; at < expected->rgb.size(); ++at) {
    if (expected->rgb[at] == actual->rgb[at]) continue;
    const std::size_t pixel = at / 3;
    std::printf("%s and %s first differ at (%zu, %zu)\n", argv[1], argv[2],
                pixel % static_cast<std::size_t>(expected->width),
                pixel / static_cast<std::size_t>(expected->width));
    return 1;
  }
  return 0;
}
