// The frames of the directory browser, the file screen and the Extract Files
// screen, written row by row and packed into byte strings when compiling,
// and the table-driven decoder that expands them straight into the cell
// buffer.
#include "screens/screen_images.h"

#include <cstddef>

#include "base/cp437.h"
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

namespace {

// A frame is written row by row as the screen shows it; PackFrame turns the
// rows into the image bytes when compiling. In a row's text:
//   characters           themselves (the box glyphs as code page 437)
//   {fg N}, {bg N}       the foreground or background colour from here on
//   {blink}              blinking on or off
//   {N blanks}           N blanks, one run
//   {N×G}                N copies of the glyph G, one run
//   {notice}             CopyrightNotice
// Each row ends the screen row; a row not listed is left as it stands.
struct FrameRow {
  int row;
  const char* text;
};

constexpr int FrameRows = 23;  // the frames end at row 23; 24 and 25 stay
constexpr unsigned char NextRow = 24, BlankRun = 25, CharRun = 26, ToggleBlink = 27;

// Reads one character of UTF-8 at text[*i] and moves past it; its code page
// 437 byte.
constexpr unsigned char GlyphAt(const char* text, int* i) {
  auto byte = [&](int k) { return static_cast<unsigned char>(text[*i + k]); };
  char32_t u = byte(0);
  int length = 1;
  if ((u & 0xE0) == 0xC0) {
    u = ((u & 0x1F) << 6) | (byte(1) & 0x3F);
    length = 2;
  } else if ((u & 0xF0) == 0xE0) {
    u = ((u & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    length = 3;
  }
  *i += length;
  int b = UnicodeTo437(u);
  if (b < 28) throw "a frame character without a code page 437 byte of its own";
  return static_cast<unsigned char>(b);
}

// Reads a decimal number at text[*i] and moves past it.
constexpr int NumberAt(const char* text, int* i) {
  int n = 0;
  if (text[*i] < '0' || text[*i] > '9') throw "a number expected in a frame's braces";
  while (text[*i] >= '0' && text[*i] <= '9') n = n * 10 + (text[(*i)++] - '0');
  return n;
}

// True when the text at text[i] begins with word.
constexpr bool At(const char* text, int i, const char* word) {
  for (int k = 0; word[k] != '\0'; ++k)
    if (text[i + k] != word[k]) return false;
  return true;
}

// The bytes of one frame: Put appends, and refuses more than N.
template <int N>
struct FrameBytes {
  unsigned char bytes[N] = {};
  int length = 0;
  constexpr void Put(int b) {
    if (length == N) throw "the frame packs to more bytes than its stated length";
    bytes[length++] = static_cast<unsigned char>(b);
  }
  // One braced code of a row, text[*i] just past the '{'.
  constexpr void PutCode(const char* text, int* i) {
    if (At(text, *i, "fg ") || At(text, *i, "bg ")) {
      int base = text[*i] == 'f' ? 0 : 16;
      *i += 3;
      Put(base + NumberAt(text, i));
    } else if (At(text, *i, "blink")) {
      *i += 5;
      Put(ToggleBlink);
    } else if (At(text, *i, "notice")) {
      *i += 6;
      for (int k = 0; k < CopyrightNoticeLength; ++k) Put(CopyrightNotice[k]);
    } else {
      int count = NumberAt(text, i);
      if (count < 1 || count > 256) throw "a run of 1 to 256 cells";
      if (At(text, *i, " blanks")) {
        *i += 7;
        Put(BlankRun);
        Put(count - 1);
      } else if (At(text, *i, "\xC3\x97")) {  // ×
        *i += 2;
        Put(CharRun);
        Put(count - 1);
        Put(GlyphAt(text, i));
      } else {
        throw "an unknown code in a frame's braces";
      }
    }
    if (text[(*i)++] != '}') throw "a frame's code not closed by '}'";
  }
  constexpr void PutRow(const char* text) {
    for (int i = 0; text[i] != '\0';) {
      if (text[i] == '{') {
        ++i;
        PutCode(text, &i);
      } else {
        Put(GlyphAt(text, &i));
      }
    }
  }
};

template <int N, std::size_t R>
consteval FrameBytes<N> PackFrame(const FrameRow (&rows)[R]) {
  FrameBytes<N> frame;
  std::size_t next = 0;
  for (int row = 1; row <= FrameRows; ++row) {
    if (next < R && rows[next].row == row) frame.PutRow(rows[next++].text);
    frame.Put(NextRow);
  }
  if (next != R) throw "frame rows out of order or past row 23";
  if (frame.length != N) throw "the frame packs to fewer bytes than its stated length";
  return frame;
}

// One row to a line, as the screen shows it.
// clang-format off

// The directory browser: title, name, and the help box below the list.
constexpr FrameRow PathFrameRows[] = {
    {1, "{bg 1}{fg 14}Brackenday  Release 5.00{20 blanks}{notice}"},
    {2, "{27×─}  Path Function  {36×─}"},
    // Rows 3-19: the directory list.
    {20, "{bg 1}{fg 14}┌{78×─}┐"},
    {21, "│{10 blanks}Use cursor control keys to move to the desired directory.{11 blanks}│"},
    {22, "│{16 blanks}Type  G  to go into the selected directory{20 blanks}│"},
    {23, "└{78×─}┘"},
};

// The file screen: the menu keys on row 3, the totals box below the list
// (the numbers are written into its blanks).
constexpr FrameRow FileFrameRows[] = {
    {1, "{bg 1}{fg 14}Brackenday  Release 5.00{20 blanks}{notice}"},
    {2, "{27×─}  File Function  {36×─}"},
    {3, "{44 blanks}F9-UnZip Menu{3 blanks}F10-Zip Menu{8 blanks}"},
    // Rows 4-18: the file list.
    {19, "┌{78×─}┐"},
    {20, "│{4 blanks}Files Selected ={11 blanks}bytes.{3 blanks}Available on volume ={10 blanks}bytes. │"},
    {21, "├{78×─}┤"},
    {22, "│  Estimated ZIP file size = approx{12 blanks}bytes.{9 blanks}ESC - to exit{4 blanks}│"},
    {23, "└{78×─}┘"},
};

// The Extract Files screen: row 3 blank, the option and archive box below
// the member list.
constexpr FrameRow ExtractFrameRows[] = {
    {1, "{bg 1}{fg 14}Brackenday  Release 5.00{20 blanks}{notice}"},
    {2, "{27×─}  Extract Files  {36×─}"},
    {3, "{44 blanks}             {3 blanks}            {8 blanks}"},
    // Rows 4-18: the member list.
    {19, "┌{78×─}┐"},
    {20, "│{4 blanks}UNZIP Option =  {11 blanks}      {3 blanks}Available on volume ={10 blanks}bytes. │"},
    {21, "├{78×─}┤"},
    {22, "│    ZIPFILE =                     {12 blanks}      {9 blanks} ESC- to Exit{4 blanks}│"},
    {23, "└{78×─}┘"},
};

// clang-format on

constexpr auto PathFrame = PackFrame<PathScreenImageLength>(PathFrameRows);
constexpr auto FileFrame = PackFrame<FileScreenImageLength>(FileFrameRows);
constexpr auto ExtractFrame = PackFrame<ExtractScreenImageLength>(ExtractFrameRows);

}  // namespace

const unsigned char* const PathScreenImage = PathFrame.bytes;
const unsigned char* const FileScreenImage = FileFrame.bytes;
const unsigned char* const ExtractScreenImage = ExtractFrame.bytes;

namespace {

// True when every row an image writes is exactly 80 cells, its last byte
// ends a row and it ends with the write position at row 24, column 1
// (PackFrame has refused a frame of more or fewer bytes than its length).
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

static_assert(RowsAreWhole(PathFrame.bytes, PathScreenImageLength));
static_assert(RowsAreWhole(FileFrame.bytes, FileScreenImageLength));
static_assert(RowsAreWhole(ExtractFrame.bytes, ExtractScreenImageLength));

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
