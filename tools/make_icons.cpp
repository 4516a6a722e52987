// SPDX-License-Identifier: MIT
// Writes the game's icon, the catch, as PNG files for the desktop's icon theme, one for
// each size given, with hard pixel edges.
//
//   make-icons FOLDER SIZE... [--maskable SIZE...]
//
// Each picture goes to FOLDER/SIZExSIZE.png; every size is a multiple of 8. The sizes
// after --maskable are the icons a phone's home screen cuts its own shape out of, the
// catch small in the middle of black, in FOLDER/maskable-SIZE.png; any size from 16.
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
  bool maskable = false;
  try {
    for (int at = 2; at < argc; ++at) {
      const std::string text = argv[at];
      if (text == "--maskable") {
        maskable = true;
        continue;
      }
      int size = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
      if (error != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("no size: " + text);
      const nimbo::PictureBlock icon = maskable ? nimbo::MaskableCatchIcon(size) : nimbo::CatchIcon(size);
      const std::string path = folder + "/" + (maskable ? "maskable-" + text : text + "x" + text) + ".png";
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
