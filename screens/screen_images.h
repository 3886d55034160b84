// The three packed frames and their decoder. An image is a constant byte
// string of colour codes, row breaks, runs and literal characters, expanded
// straight into ScreenCells; screen_images.cpp writes each frame row by row
// as the screen shows it and packs it when compiling.
#pragma once

constexpr int PathScreenImageLength = 233;
constexpr int FileScreenImageLength = 277;
constexpr int ExtractScreenImageLength = 277;

// The images, each of the length above.
extern const unsigned char* const PathScreenImage;
extern const unsigned char* const FileScreenImage;
extern const unsigned char* const ExtractScreenImage;

// Decodes the first length bytes of image into the cell buffer from the cell
// startCell (0 = row 1, column 1). Leaves the console's cursor, window and
// attribute alone.
void DrawScreenImage(const unsigned char* image, int startCell, int length);
// The same, returning the cell where the write position stood at the end
// (it may lie past the buffer, where nothing is written).
int DecodeScreenImage(const unsigned char* image, int startCell, int length);

// The copyright notice of the frames' title row (columns 45-80).
constexpr int CopyrightNoticeLength = 36;
extern const char CopyrightNotice[CopyrightNoticeLength + 1];

// Texts of the start screen's banner: the rights notice (three blanks and a
// rights-reserved notice) and the author credit.
constexpr int RightsNoticeLength = 59;
constexpr int AuthorCreditLength = 13;
extern const char RightsNotice[RightsNoticeLength + 1];
extern const char AuthorCredit[AuthorCreditLength + 1];
static_assert(sizeof RightsNotice == RightsNoticeLength + 1 &&
              sizeof AuthorCredit == AuthorCreditLength + 1);
