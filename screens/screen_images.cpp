// The frames of the directory browser, the file screen and the Extract Files
// screen as packed byte strings, and the table-driven decoder that expands
// them straight into the cell buffer.
#include "screens/screen_images.h"

#include "console/console.h"

namespace {

// What a byte of an image does.
enum class ImageOp : unsigned char {
  SetForeground,
  SetBackground,
  NextRow,
  BlankRun,
  CharRun,
  ToggleBlink,
  Literal
};

// The meaning of every byte value: 0-15 foreground, 16-23 background, 24
// next row, 25 run of blanks, 26 run of a character, 27 blink toggle, the
// rest literal characters.
struct ImageOpTable {
  ImageOp ops[256];
};
constexpr ImageOpTable BuildImageOps() {
  ImageOpTable t{};
  for (int b = 0; b < 256; ++b) {
    if (b <= 15)
      t.ops[b] = ImageOp::SetForeground;
    else if (b <= 23)
      t.ops[b] = ImageOp::SetBackground;
    else if (b == 24)
      t.ops[b] = ImageOp::NextRow;
    else if (b == 25)
      t.ops[b] = ImageOp::BlankRun;
    else if (b == 26)
      t.ops[b] = ImageOp::CharRun;
    else if (b == 27)
      t.ops[b] = ImageOp::ToggleBlink;
    else
      t.ops[b] = ImageOp::Literal;
  }
  return t;
}
constexpr ImageOpTable ImageOps = BuildImageOps();

// Operand bytes that follow each kind of code.
constexpr int OperandCount(ImageOp op) {
  return op == ImageOp::BlankRun ? 1 : op == ImageOp::CharRun ? 2 : 0;
}

constexpr int CellCount = ScreenColumns * ScreenRows;

// Writes count copies of a character at the write position, which moves on;
// cells outside the buffer are skipped.
void WriteRun(long long* position, long long count, unsigned char ch, unsigned char attr) {
  for (long long i = 0; i < count; ++i, ++*position) {
    if (*position >= 0 && *position < CellCount) {
      ScreenCells[2 * *position] = ch;
      ScreenCells[2 * *position + 1] = attr;
    }
  }
}

// Image building blocks.
constexpr unsigned char Foreground(int n) {
  return static_cast<unsigned char>(n);
}
constexpr unsigned char Background(int n) {
  return static_cast<unsigned char>(16 + n);
}
constexpr unsigned char NextRow = 24;
constexpr unsigned char BlankRun = 25;
constexpr unsigned char CharRun = 26;
// Code page 437 box parts.
constexpr unsigned char Vertical = 0xB3;
constexpr unsigned char Horizontal = 0xC4;
constexpr unsigned char TopLeft = 0xDA;
constexpr unsigned char TopRight = 0xBF;
constexpr unsigned char BottomLeft = 0xC0;
constexpr unsigned char BottomRight = 0xD9;
constexpr unsigned char LeftTee = 0xC3;
constexpr unsigned char RightTee = 0xB4;

#define NOTICE_BYTES_6(i)                                                                     \
  CopyrightNotice[i], CopyrightNotice[i + 1], CopyrightNotice[i + 2], CopyrightNotice[i + 3], \
      CopyrightNotice[i + 4], CopyrightNotice[i + 5]
#define COPYRIGHT_NOTICE                                                        \
  NOTICE_BYTES_6(0), NOTICE_BYTES_6(6), NOTICE_BYTES_6(12), NOTICE_BYTES_6(18), \
      NOTICE_BYTES_6(24), NOTICE_BYTES_6(30)

// Length of a text known at compile time.
constexpr int TextLength(const char* s) {
  int n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

}  // namespace

constexpr char CopyrightNotice[CopyrightNoticeLength + 1] = "  Copyright (c) 2026 Brackenday Team";
constexpr char RightsNotice[RightsNoticeLength + 1] =
    "   (c) 2026 The Brackenday Developers - All rights reserved";
constexpr char AuthorCredit[AuthorCreditLength + 1] = "Bkd Team 2026";
static_assert(TextLength(CopyrightNotice) == CopyrightNoticeLength,
              "the notice fills columns 45-80");
static_assert(TextLength(RightsNotice) == RightsNoticeLength, "the rights notice is 59 characters");
static_assert(TextLength(AuthorCredit) == AuthorCreditLength, "the author credit is 13 characters");

constexpr unsigned char PathScreenImage[] = {
    // Yellow on blue
    Background(1),
    Foreground(14),
    // Row 1: title, blanks x20, the copyright notice
    'B',
    'r',
    'a',
    'c',
    'k',
    'e',
    'n',
    'd',
    'a',
    'y',
    ' ',
    ' ',
    'R',
    'e',
    'l',
    'e',
    'a',
    's',
    'e',
    ' ',
    '5',
    '.',
    '0',
    '0',
    BlankRun,
    20 - 1,
    COPYRIGHT_NOTICE,
    NextRow,
    // Row 2: rule x27, "  Path Function  ", rule x36
    CharRun,
    27 - 1,
    Horizontal,
    ' ',
    ' ',
    'P',
    'a',
    't',
    'h',
    ' ',
    'F',
    'u',
    'n',
    'c',
    't',
    'i',
    'o',
    'n',
    ' ',
    ' ',
    CharRun,
    36 - 1,
    Horizontal,
    // Rows 2 to 19 ended: rows 3-19 stay untouched
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    // Yellow on blue once more
    Background(1),
    Foreground(14),
    // Row 20: top of the help box
    TopLeft,
    CharRun,
    78 - 1,
    Horizontal,
    TopRight,
    NextRow,
    // Row 21
    Vertical,
    BlankRun,
    10 - 1,
    'U',
    's',
    'e',
    ' ',
    'c',
    'u',
    'r',
    's',
    'o',
    'r',
    ' ',
    'c',
    'o',
    'n',
    't',
    'r',
    'o',
    'l',
    ' ',
    'k',
    'e',
    'y',
    's',
    ' ',
    't',
    'o',
    ' ',
    'm',
    'o',
    'v',
    'e',
    ' ',
    't',
    'o',
    ' ',
    't',
    'h',
    'e',
    ' ',
    'd',
    'e',
    's',
    'i',
    'r',
    'e',
    'd',
    ' ',
    'd',
    'i',
    'r',
    'e',
    'c',
    't',
    'o',
    'r',
    'y',
    '.',
    BlankRun,
    11 - 1,
    Vertical,
    NextRow,
    // Row 22
    Vertical,
    BlankRun,
    16 - 1,
    'T',
    'y',
    'p',
    'e',
    ' ',
    ' ',
    'G',
    ' ',
    ' ',
    't',
    'o',
    ' ',
    'g',
    'o',
    ' ',
    'i',
    'n',
    't',
    'o',
    ' ',
    't',
    'h',
    'e',
    ' ',
    's',
    'e',
    'l',
    'e',
    'c',
    't',
    'e',
    'd',
    ' ',
    'd',
    'i',
    'r',
    'e',
    'c',
    't',
    'o',
    'r',
    'y',
    BlankRun,
    20 - 1,
    Vertical,
    NextRow,
    // Row 23: bottom of the help box
    BottomLeft,
    CharRun,
    78 - 1,
    Horizontal,
    BottomRight,
    NextRow,
};

constexpr unsigned char FileScreenImage[] = {
    // Yellow on blue
    Background(1),
    Foreground(14),
    // Row 1: title, blanks x20, the copyright notice
    'B',
    'r',
    'a',
    'c',
    'k',
    'e',
    'n',
    'd',
    'a',
    'y',
    ' ',
    ' ',
    'R',
    'e',
    'l',
    'e',
    'a',
    's',
    'e',
    ' ',
    '5',
    '.',
    '0',
    '0',
    BlankRun,
    20 - 1,
    COPYRIGHT_NOTICE,
    NextRow,
    // Row 2: rule x27, "  File Function  ", rule x36
    CharRun,
    27 - 1,
    Horizontal,
    ' ',
    ' ',
    'F',
    'i',
    'l',
    'e',
    ' ',
    'F',
    'u',
    'n',
    'c',
    't',
    'i',
    'o',
    'n',
    ' ',
    ' ',
    CharRun,
    36 - 1,
    Horizontal,
    NextRow,
    // Row 3: the key hints (blank on the extraction screen)
    BlankRun,
    44 - 1,
    'F',
    '9',
    '-',
    'U',
    'n',
    'Z',
    'i',
    'p',
    ' ',
    'M',
    'e',
    'n',
    'u',
    BlankRun,
    3 - 1,
    'F',
    '1',
    '0',
    '-',
    'Z',
    'i',
    'p',
    ' ',
    'M',
    'e',
    'n',
    'u',
    BlankRun,
    8 - 1,
    // Rows 3 to 18 ended: rows 4-18 stay untouched
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    // Row 19: top of the status box
    TopLeft,
    CharRun,
    78 - 1,
    Horizontal,
    TopRight,
    NextRow,
    // Row 20
    Vertical,
    BlankRun,
    4 - 1,
    'F',
    'i',
    'l',
    'e',
    's',
    ' ',
    'S',
    'e',
    'l',
    'e',
    'c',
    't',
    'e',
    'd',
    ' ',
    '=',
    BlankRun,
    11 - 1,
    'b',
    'y',
    't',
    'e',
    's',
    '.',
    BlankRun,
    3 - 1,
    'A',
    'v',
    'a',
    'i',
    'l',
    'a',
    'b',
    'l',
    'e',
    ' ',
    'o',
    'n',
    ' ',
    'v',
    'o',
    'l',
    'u',
    'm',
    'e',
    ' ',
    '=',
    BlankRun,
    10 - 1,
    'b',
    'y',
    't',
    'e',
    's',
    '.',
    ' ',
    Vertical,
    NextRow,
    // Row 21: the box's middle rule
    LeftTee,
    CharRun,
    78 - 1,
    Horizontal,
    RightTee,
    NextRow,
    // Row 22
    Vertical,
    ' ',
    ' ',
    'E',
    's',
    't',
    'i',
    'm',
    'a',
    't',
    'e',
    'd',
    ' ',
    'Z',
    'I',
    'P',
    ' ',
    'f',
    'i',
    'l',
    'e',
    ' ',
    's',
    'i',
    'z',
    'e',
    ' ',
    '=',
    ' ',
    'a',
    'p',
    'p',
    'r',
    'o',
    'x',
    BlankRun,
    12 - 1,
    'b',
    'y',
    't',
    'e',
    's',
    '.',
    BlankRun,
    9 - 1,
    'E',
    'S',
    'C',
    ' ',
    '-',
    ' ',
    't',
    'o',
    ' ',
    'e',
    'x',
    'i',
    't',
    BlankRun,
    4 - 1,
    Vertical,
    NextRow,
    // Row 23: bottom of the status box
    BottomLeft,
    CharRun,
    78 - 1,
    Horizontal,
    BottomRight,
    NextRow,
};

constexpr unsigned char ExtractScreenImage[] = {
    // Yellow on blue
    Background(1),
    Foreground(14),
    // Row 1: title, blanks x20, the copyright notice
    'B',
    'r',
    'a',
    'c',
    'k',
    'e',
    'n',
    'd',
    'a',
    'y',
    ' ',
    ' ',
    'R',
    'e',
    'l',
    'e',
    'a',
    's',
    'e',
    ' ',
    '5',
    '.',
    '0',
    '0',
    BlankRun,
    20 - 1,
    COPYRIGHT_NOTICE,
    NextRow,
    // Row 2: rule x27, "  Extract Files  ", rule x36
    CharRun,
    27 - 1,
    Horizontal,
    ' ',
    ' ',
    'E',
    'x',
    't',
    'r',
    'a',
    'c',
    't',
    ' ',
    'F',
    'i',
    'l',
    'e',
    's',
    ' ',
    ' ',
    CharRun,
    36 - 1,
    Horizontal,
    NextRow,
    // Row 3: the key hints (blank on the extraction screen)
    BlankRun,
    44 - 1,
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    BlankRun,
    3 - 1,
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    BlankRun,
    8 - 1,
    // Rows 3 to 18 ended: rows 4-18 stay untouched
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    NextRow,
    // Row 19: top of the status box
    TopLeft,
    CharRun,
    78 - 1,
    Horizontal,
    TopRight,
    NextRow,
    // Row 20
    Vertical,
    BlankRun,
    4 - 1,
    'U',
    'N',
    'Z',
    'I',
    'P',
    ' ',
    'O',
    'p',
    't',
    'i',
    'o',
    'n',
    ' ',
    '=',
    ' ',
    ' ',
    BlankRun,
    11 - 1,
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    BlankRun,
    3 - 1,
    'A',
    'v',
    'a',
    'i',
    'l',
    'a',
    'b',
    'l',
    'e',
    ' ',
    'o',
    'n',
    ' ',
    'v',
    'o',
    'l',
    'u',
    'm',
    'e',
    ' ',
    '=',
    BlankRun,
    10 - 1,
    'b',
    'y',
    't',
    'e',
    's',
    '.',
    ' ',
    Vertical,
    NextRow,
    // Row 21: the box's middle rule
    LeftTee,
    CharRun,
    78 - 1,
    Horizontal,
    RightTee,
    NextRow,
    // Row 22
    Vertical,
    ' ',
    ' ',
    ' ',
    ' ',
    'Z',
    'I',
    'P',
    'F',
    'I',
    'L',
    'E',
    ' ',
    '=',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    BlankRun,
    12 - 1,
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    ' ',
    BlankRun,
    9 - 1,
    ' ',
    'E',
    'S',
    'C',
    '-',
    ' ',
    't',
    'o',
    ' ',
    'E',
    'x',
    'i',
    't',
    BlankRun,
    4 - 1,
    Vertical,
    NextRow,
    // Row 23: bottom of the status box
    BottomLeft,
    CharRun,
    78 - 1,
    Horizontal,
    BottomRight,
    NextRow,
};

namespace {

// True when every row an image writes is exactly 80 cells, its last byte
// ends a row and it ends with the write position at row 24, column 1: a byte
// too many is refused by the array bound, a byte too few shows here.
constexpr bool RowsAreWhole(const unsigned char* image, int length) {
  long long rowStart = 0, position = 0;
  for (int i = 0; i < length; i += 1 + OperandCount(ImageOps.ops[image[i]])) {
    switch (ImageOps.ops[image[i]]) {
      case ImageOp::NextRow:
        if (position != rowStart && position != rowStart + ScreenColumns) return false;
        rowStart += ScreenColumns;
        position = rowStart;
        break;
      case ImageOp::BlankRun:
        position += image[i + 1] + 1;
        break;
      case ImageOp::CharRun:
        position += image[i + 1] + 1;
        break;
      case ImageOp::Literal:
        ++position;
        break;
      default:
        break;
    }
  }
  return image[length - 1] == NextRow && position == 23 * ScreenColumns;
}

}  // namespace

static_assert(sizeof PathScreenImage == PathScreenImageLength &&
              RowsAreWhole(PathScreenImage, PathScreenImageLength));
static_assert(sizeof FileScreenImage == FileScreenImageLength &&
              RowsAreWhole(FileScreenImage, FileScreenImageLength));
static_assert(sizeof ExtractScreenImage == ExtractScreenImageLength &&
              RowsAreWhole(ExtractScreenImage, ExtractScreenImageLength));

#undef COPYRIGHT_NOTICE
#undef NOTICE_BYTES_6

int DecodeScreenImage(const unsigned char* image, int startCell, int length) {
  unsigned char attr = 0;
  long long rowStart = startCell;
  long long position = startCell;
  int i = 0;
  while (i < length) {
    unsigned char code = image[i];
    ImageOp op = ImageOps.ops[code];
    if (i + OperandCount(op) >= length) break;  // a code cut off by the length is not carried out
    switch (op) {
      case ImageOp::SetForeground:
        attr = static_cast<unsigned char>((attr & 0x70) | code);
        break;
      case ImageOp::SetBackground:
        attr = static_cast<unsigned char>((attr & 0x8F) | ((code - 16) << 4));
        break;
      case ImageOp::NextRow:
        rowStart += ScreenColumns;
        position = rowStart;
        break;
      case ImageOp::BlankRun:
        WriteRun(&position, image[i + 1] + 1, ' ', attr);
        break;
      case ImageOp::CharRun:
        WriteRun(&position, image[i + 1] + 1, image[i + 2], attr);
        break;
      case ImageOp::ToggleBlink:
        attr ^= 0x80;
        break;
      case ImageOp::Literal:
        WriteRun(&position, 1, code, attr);
        break;
    }
    i += 1 + OperandCount(op);
  }
  if (position > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (position < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(position);
}

void DrawScreenImage(const unsigned char* image, int startCell, int length) {
  DecodeScreenImage(image, startCell, length);
}
