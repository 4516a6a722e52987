// A PNG is a signature and a few chunks; the picture chunk holds a zlib stream. Stored
// deflate blocks need no compressor, and a 320 x 200 picture is only 190 KB that way.
#include "platform/png.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "platform/services.h"

namespace nimbo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A stored block gives its length in 16 bits, so this is the most one block can hold.
constexpr std::size_t kMaxStoredBlock = 65535;
constexpr std::uint8_t kBitDepth = 8;
// Pixels are written as red, green and blue bytes, so no palette goes into the file; DecodePng
// accepts only this pair of depth and colour type.
constexpr std::uint8_t kColourTypeRgb = 2;

// The table holds the effect of eight single-bit steps for every byte value, low bit first, so the
// loop takes a whole byte at a time. It is built once, at the first call. Empty input gives 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Both sums are reduced at every byte, so they stay below 65521 and fit the 16-bit halves of the
// result. The single byte 1 gives a = 2 and b = 2, so 0x00020002; empty input gives 1.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % kModulus;
    b = (b + a) % kModulus;
  }
  return b << 16 | a;
}

void AppendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must have checked that four bytes follow at this place. The upper bytes are widened
// to unsigned first, so a top byte of 0x80 or more is not shifted into a sign bit.
std::uint32_t ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void AppendChunk(Bytes& out, std::string_view type, const Bytes& data) {
  AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data but not the length before them, so it starts here.
  const std::size_t type_start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum is a finished number before the append begins, so growing the vector cannot leave
  // the span pointing at freed memory.
  AppendBigEndian(out, Crc32(std::span(out).subspan(type_start)));
}

// A zlib stream of stored blocks: no compression, just lengths around the raw bytes.
Bytes StoredZlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  // The body runs at least once, so empty input still yields a final block of length 0, which a
  // reader needs to find the end. A 320 x 200 picture has 192200 bytes of rows and becomes blocks
  // of 65535, 65535 and 61130.
  do {
    const std::size_t length = std::min(kMaxStoredBlock, raw.size() - at);
    const bool last = at + length == raw.size();
    out.push_back(last ? 1 : 0);
    const auto len = static_cast<std::uint16_t>(length);
    // The length is followed by its complement, both low byte first: 61130 is 0xEECA, and its
    // complement 0x1135.
    const auto nlen = static_cast<std::uint16_t>(~len);
    out.insert(out.end(), {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                           static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)});
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  AppendBigEndian(out, Adler32(raw));
  return out;
}

// Undoes StoredZlib and gives nothing for a compressed block, a cut-off stream or a wrong
// checksum. Six bytes are the two of the header and the four of the checksum.
std::optional<Bytes> UnstoreZlib(std::span<const std::uint8_t> stream) {
  if (stream.size() < 6 || (stream[0] & 0x0F) != 8 || (stream[0] << 8 | stream[1]) % 31 != 0) {
    return std::nullopt;
  }
  Bytes raw;
  std::size_t at = 2;
  bool last = false;
  while (!last) {
    if (at + 5 > stream.size() || (stream[at] & 0x06) != 0) return std::nullopt;  // stored only
    last = (stream[at] & 1) != 0;
    const std::size_t length = stream[at + 1] | stream[at + 2] << 8;
    const std::size_t nlen = stream[at + 3] | stream[at + 4] << 8;
    at += 5;
    // The bounds are checked before the copy, as the length comes from the file.
    if ((length ^ nlen) != 0xFFFF || at + length > stream.size()) return std::nullopt;
    raw.insert(raw.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  if (at + 4 > stream.size() || ReadBigEndian(stream, at) != Adler32(raw)) return std::nullopt;
  return raw;
}

}  // namespace

DisplayPalette DefaultDisplayPalette() {
  DisplayPalette palette{};
  for (int index = 0; index < 256; ++index) palette[index] = PaletteArgb(index);
  return palette;
}

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> indices,
                                    const DisplayPalette& palette) {
  // The signs are tested first, because a negative size would turn into a huge unsigned one in the
  // product.
  if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * height) {
    throw std::invalid_argument("the colour indices do not fill the picture");
  }
  Bytes header;
  AppendBigEndian(header, static_cast<std::uint32_t>(width));
  AppendBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {kBitDepth, kColourTypeRgb, 0, 0, 0});

  Bytes scanlines;  // each row starts with filter type 0, "none"
  scanlines.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    scanlines.push_back(0);
    for (int x = 0; x < width; ++x) {
      // The top byte of the colour is dropped: 0xFF102030 is written as 0x10, 0x20, 0x30.
      const std::uint32_t argb = palette[indices[static_cast<std::size_t>(y) * width + x]];
      scanlines.insert(scanlines.end(), {static_cast<std::uint8_t>(argb >> 16),
                                         static_cast<std::uint8_t>(argb >> 8),
                                         static_cast<std::uint8_t>(argb)});
    }
  }

  Bytes png(kSignature.begin(), kSignature.end());
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", StoredZlib(scanlines));
  AppendChunk(png, "IEND", {});
  return png;
}

bool WritePng(const std::string& path, int width, int height,
              std::span<const std::uint8_t> indices, const DisplayPalette& palette) {
  // Encoding comes before opening, so a picture that is refused with an exception leaves an
  // existing file untouched.
  const Bytes png = EncodePng(width, height, indices, palette);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // A failed open or write leaves the stream in a failed state, so this one test reports those
  // too.
  return static_cast<bool>(file.flush());
}

std::optional<RgbImage> DecodePng(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return std::nullopt;
  }
  RgbImage image;
  Bytes stream;
  bool ended = false;
  for (std::size_t at = kSignature.size(); !ended;) {
    // Length, type and checksum take 12 bytes even in an empty chunk. This check also keeps the
    // subtraction below from wrapping round.
    if (at + 12 > bytes.size()) return std::nullopt;
    const std::size_t length = ReadBigEndian(bytes, at);
    if (length > bytes.size() - at - 12) return std::nullopt;
    const auto typed = bytes.subspan(at + 4, 4 + length);  // type and data, what the CRC covers
    if (ReadBigEndian(bytes, at + 8 + length) != Crc32(typed)) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
    const auto data = typed.subspan(4);
    if (type == "IHDR") {
      // The length is tested first, so the fixed positions after it exist.
      if (length != 13 || data[8] != kBitDepth || data[9] != kColourTypeRgb || data[12] != 0) {
        return std::nullopt;
      }
      // A size above the range of int turns negative here and is refused after the loop.
      image.width = static_cast<int>(ReadBigEndian(data, 0));
      image.height = static_cast<int>(ReadBigEndian(data, 4));
    } else if (type == "IDAT") {
      // The picture's stream may be split over several chunks, so the pieces are joined before
      // unpacking.
      stream.insert(stream.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      ended = true;
    }
    // Chunks of other types are passed over once their checksum has matched.
    at += 12 + length;
  }
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::optional<Bytes> scanlines = UnstoreZlib(stream);
  const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(image.width);
  // With the exact size known, every row below lies inside the data; a width of 320 makes rows of
  // 961 bytes.
  if (!scanlines || scanlines->size() != row_bytes * image.height) return std::nullopt;
  for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
    const auto line = scanlines->begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
    if (*line != 0) return std::nullopt;  // a row filter this writer never uses
    image.rgb.insert(image.rgb.end(), line + 1, line + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return image;
}

std::optional<RgbImage> ReadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The extra brackets keep this from being read as a function declaration. An empty file gives no
  // bytes, which DecodePng refuses.
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePng(bytes);
}

}  // namespace nimbo::platform
