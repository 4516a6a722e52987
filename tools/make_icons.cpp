// SPDX-License-Identifier: MIT
// Writes the game's icon, the catch, as PNG files for the desktop's icon theme, one for
// each size given, with hard pixel edges.
//
//   make-icons FOLDER SIZE...
//
// Each picture goes to FOLDER/SIZExSIZE.png; every size is a multiple of 8.
#include <charconv>
#include <exception>
#include <iostream>
#include <string>

#include "data/icon.h"
#include "pictures/png_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make-icons FOLDER SIZE...\n";
    return 2;
  }
  const std::string folder = argv[1];
  try {
    for (int at = 2; at < argc; ++at) {
      const std::string text = argv[at];
      int size = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
      if (error != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("no size: " + text);
      const nimbo::PictureBlock icon = nimbo::CatchIcon(size);
      const std::string path = folder + "/" + text + "x" + text + ".png";
      if (!nimbo::pictures::WritePng(path, icon.width, icon.height, icon.pixels,
                                      nimbo::pictures::DefaultDisplayPalette())) {
        throw std::runtime_error("cannot write " + path);
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "make-icons: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
