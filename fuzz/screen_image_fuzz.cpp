// The screen-image decoder on arbitrary bytes, start cells and lengths. The
// image sits in a buffer of exactly its size, so a read past the given length
// or a write outside the 80x25 cell buffer is caught by the address
// sanitizer; the cells and the end position are checked against a plain
// model of the image codes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "screens/screen_images.h"

// The target's own checks and models; the coverage ignore list leaves this
// namespace out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

constexpr int Cells = ScreenColumns * ScreenRows;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "screen image: %s\n", what);
    std::abort();
  }
}

// The image codes applied to a copy of the cells: 0-15 foreground, 16-23
// background, 24 next row, 25 blanks (count-1 follows), 26 a character run
// (count-1, character), 27 blink toggle, the rest literal characters. A code
// whose operands lie beyond the length is not carried out.
long long Model(const unsigned char* image, int start, int length, unsigned char* cells) {
  unsigned attr = 0;
  long long row = start, pos = start;
  auto put = [&](long long count, unsigned char ch) {
    for (long long k = 0; k < count; ++k, ++pos)
      if (pos >= 0 && pos < Cells) {
        cells[2 * pos] = ch;
        cells[2 * pos + 1] = static_cast<unsigned char>(attr);
      }
  };
  for (int i = 0; i < length;) {
    unsigned char c = image[i];
    int operands = c == 25 ? 1 : c == 26 ? 2 : 0;
    if (i + operands >= length) break;
    if (c <= 15)
      attr = (attr & 0x70) | c;
    else if (c <= 23)
      attr = (attr & 0x8F) | ((c - 16u) << 4);
    else if (c == 24)
      pos = row += ScreenColumns;
    else if (c == 25)
      put(image[i + 1] + 1, ' ');
    else if (c == 26)
      put(image[i + 1] + 1, image[i + 2]);
    else if (c == 27)
      attr ^= 0x80;
    else
      put(1, c);
    i += 1 + operands;
  }
  return pos;
}

}  // namespace fuzzcheck

using namespace fuzzcheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::int32_t start;
  std::memcpy(&start, data, 4);
  // Mostly start cells on or near the screen, now and then any at all.
  if ((data[4] & 0x80) == 0) start = start % (3 * Cells) - Cells;
  int available = static_cast<int>(size - 6);
  int length = data[5] == 0xFF   ? -(data[4] & 0x7F)
               : data[5] == 0xFE ? available
                                 : data[5] % (available + 1);
  std::vector<unsigned char> image(data + 6, data + size);

  unsigned char before[sizeof ScreenCells];
  for (std::size_t i = 0; i < sizeof before; ++i) before[i] = static_cast<unsigned char>(i * 7 + 3);
  std::memcpy(ScreenCells, before, sizeof before);
  unsigned char expected[sizeof ScreenCells];
  std::memcpy(expected, before, sizeof before);

  int end = DecodeScreenImage(image.data(), start, length);
  long long modelEnd = Model(image.data(), start, length, expected);
  if (modelEnd > 0x7FFFFFFF) modelEnd = 0x7FFFFFFF;
  if (modelEnd < -0x7FFFFFFF) modelEnd = -0x7FFFFFFF;
  Check(end == modelEnd, "the end position differs from the model");
  Check(std::memcmp(ScreenCells, expected, sizeof expected) == 0,
        "the cells differ from the model");

  std::memcpy(ScreenCells, before, sizeof before);
  DrawScreenImage(image.data(), start, length);
  Check(std::memcmp(ScreenCells, expected, sizeof expected) == 0, "drawing differs from decoding");
  return 0;
}
