// The text console on its cell buffer: layout, windows, cursor moves,
// wrapping and scrolling, row insertion, colour rules, width padding, line
// input and key decoding (keys fed in as the terminal library delivers them).
#include "console/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/presenter.h"
#include "dos/dos.h"
#include "tests/harness/harness.h"

namespace {

// Checks the text console in two ways. The ConsoleTest cases call its functions in this process
// and read the results from the cell buffer ScreenCells, with keys queued through Feed and taken
// out by GetKey or ReadLine. The ConsoleScenario cases run a separate driver program, nearly all
// on a harness terminal, and look at what that terminal shows. The console functions share one
// window, cursor, attribute and buffer, so SetUp resets them before each ConsoleTest. The
// scenarios wait for expected text before they go on, because the driver runs at its own pace.
unsigned char CharAt(int column, int row) {
  // A row is 80 cells of two bytes, hence 160, and coordinates count from 1 on the screen, not in
  // the window: (3,2) is at 160 * 1 + 2 * 2 = 164. Nothing checks the range, so callers must stay
  // within 80 by 25.
  return ScreenCells[160 * (row - 1) + 2 * (column - 1)];
}
unsigned char AttrAt(int column, int row) {
  // The attribute is the byte after the character; for (80,25) that is 3840 + 158 + 1 = 3999, the
  // last byte of the 4000 the screen takes.
  return ScreenCells[160 * (row - 1) + 2 * (column - 1) + 1];
}

// Characters of a screen row from column first to last.
std::string RowText(int row, int first = 1, int last = 80) {
  std::string s;
  // Both ends are included. Characters above 127 are kept as raw bytes, so a row can be compared
  // with a literal such as "\xB3".
  for (int c = first; c <= last; ++c) s += static_cast<char>(CharAt(c, row));
  return s;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // The order matters: ClearWindow blanks just the current window and does so in the current
  // attribute. With the full window and normal colours set first, the whole screen becomes blanks
  // with attribute 0x07.
  void SetUp() override {
    SetWindow(1, 1, 80, 25);
    NormalColours();
    ClearWindow();
  }
  // Writes a label at column 1 of every row of the screen.
  void LabelRows() {
    // Goes back to the full screen so that each row can be reached; the caller sets its own window
    // afterwards. The longest label has five characters, so even the one on row 25 cannot scroll
    // the screen.
    SetWindow(1, 1, 80, 25);
    for (int r = 1; r <= 25; ++r) {
      MoveTo(1, r);
      WriteText(("row" + std::to_string(r)).c_str());
    }
  }
};

TEST_F(ConsoleTest, CellsAreLaidOutAsTheColourTextBuffer) {
  MoveTo(3, 2);
  SetForeground(14);
  SetBackground(1);
  WriteText("A");
  EXPECT_EQ(ScreenCells[160 * 1 + 2 * 2], 'A');
  // The background is the high half and the foreground the low half: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(ScreenCells[160 * 1 + 2 * 2 + 1], 0x1E);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, StartAttributeIsLightGreyOnBlack) {
  SetAttribute(0x9E);
  NormalColours();
  EXPECT_EQ(CurrentAttribute(), 0x07);
  EXPECT_EQ(AttrAt(80, 25), 0x07);
  EXPECT_EQ(CharAt(80, 25), ' ');
}

TEST_F(ConsoleTest, SetWindowTakesValidRectanglesAndIgnoresOthers) {
  SetWindow(40, 4, 80, 18);
  // An accepted SetWindow sends the cursor home, so a cursor away from (1,1) reveals whether a
  // rectangle was taken. Here it stands on screen column 40 + 5 - 1 = 44 and row 4 + 6 - 1 = 9,
  // and both must survive every refused call.
  MoveTo(5, 6);
  struct Rect {
    int left, top, right, bottom;
  } ignored[] = {
      {0, 4, 80, 18},  {1, 0, 80, 18}, {1, 4, 81, 18},   {1, 4, 80, 26},
      {50, 4, 49, 18}, {1, 10, 80, 9}, {-5, -5, -1, -1},
  };
  for (const Rect& r : ignored) {
    SetWindow(r.left, r.top, r.right, r.bottom);
    EXPECT_EQ(CursorScreenColumn(), 44)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(CursorScreenRow(), 9);
  }
  // The window is still (40,4)-(80,18): its (1,1) is screen (40,4).
  MoveTo(1, 1);
  EXPECT_EQ(CursorScreenColumn(), 40);
  EXPECT_EQ(CursorScreenRow(), 4);

  // The last rectangle is a single cell, the smallest window that is accepted.
  Rect used[] = {{1, 1, 80, 25}, {1, 3, 80, 18},  {1, 4, 80, 18},  {1, 4, 80, 19},
                 {1, 5, 80, 18}, {1, 20, 80, 24}, {40, 4, 80, 18}, {80, 25, 80, 25}};
  for (const Rect& r : used) {
    // Moves the cursor away from home in a full window first; otherwise the check for (1,1) could
    // pass without SetWindow having done anything.
    SetWindow(1, 1, 80, 25);
    MoveTo(10, 10);
    SetWindow(r.left, r.top, r.right, r.bottom);
    EXPECT_EQ(CursorScreenColumn(), r.left);
    EXPECT_EQ(CursorScreenRow(), r.top);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
  }
}

TEST_F(ConsoleTest, MoveToOutsideTheWindowIsIgnored) {
  SetWindow(40, 4, 80, 18);  // 41 columns, 15 rows
  // The far corner is still inside, as limits are inclusive: 80 - 40 + 1 = 41 columns and 18 - 4 +
  // 1 = 15 rows. One step further in either direction is refused, and the cursor must then stay
  // where it was.
  MoveTo(41, 15);
  EXPECT_EQ(CursorScreenColumn(), 80);
  EXPECT_EQ(CursorScreenRow(), 18);
  struct Pos {
    int column, row;
  } outside[] = {{42, 1}, {0, 1}, {1, 0}, {1, 16}, {-1, 3}, {100, 100}};
  for (const Pos& p : outside) {
    MoveTo(p.column, p.row);
    EXPECT_EQ(CursorColumn(), 41) << p.column << "," << p.row;
    EXPECT_EQ(CursorRow(), 15);
  }
}

TEST_F(ConsoleTest, TextWrapsAtTheWindowsRightEdge) {
  SetWindow(40, 4, 80, 18);
  // Window column 40 is screen column 79, so A and B fill the last two cells and C wraps. It must
  // land on the window's left edge, screen column 40, and not on column 1 of the screen.
  MoveTo(40, 1);
  WriteText("ABC");
  EXPECT_EQ(CharAt(79, 4), 'A');
  EXPECT_EQ(CharAt(80, 4), 'B');
  EXPECT_EQ(CharAt(40, 5), 'C');
  EXPECT_EQ(CharAt(39, 5), ' ');
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, WriteLineGoesToColumnOneOfTheNextRow) {
  SetWindow(1, 4, 80, 18);
  MoveTo(30, 3);
  WriteLine();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ConsoleTest, ScrollingMovesOnlyTheWindowAndBlanksInTheCurrentAttribute) {
  LabelRows();
  SetWindow(1, 20, 80, 24);
  // Row 5 of this window is screen row 24, its last, so the line end has to scroll. The blue
  // background is set after the labels were written, so 0x17 on the new row shows that blanks take
  // the current attribute.
  MoveTo(1, 5);
  SetBackground(1);
  WriteLine();  // on the last row: the window scrolls
  EXPECT_EQ(RowText(19, 1, 5), "row19");
  EXPECT_EQ(RowText(20, 1, 5), "row21");
  EXPECT_EQ(RowText(23, 1, 5), "row24");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 24), 0x17);
  EXPECT_EQ(AttrAt(80, 24), 0x17);
  EXPECT_EQ(RowText(25, 1, 5), "row25");
  // The cursor stays on the last row, which is now the blank one.
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, TextReachingTheBottomRightCornerScrolls) {
  LabelRows();
  SetWindow(1, 20, 80, 24);
  MoveTo(79, 5);
  WriteText("XY");
  // Filling the corner cell scrolls at once, without waiting for another character. "XY" was
  // written on screen row 24 and is therefore already on row 23.
  EXPECT_EQ(RowText(23, 79, 80), "XY");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 5);
  // A narrow window scrolls only its own columns.
  LabelRows();
  SetWindow(40, 4, 80, 18);
  MoveTo(1, 15);
  WriteLine();
  // The scrolled window begins at column 40, so the labels in columns 1 to 5 must be untouched.
  EXPECT_EQ(RowText(18, 1, 5), "row18");
  EXPECT_EQ(RowText(4, 1, 5), "row4 ");
}

TEST_F(ConsoleTest, InsertRowPushesTheRowsBelowDownAndLosesTheLast) {
  LabelRows();
  SetWindow(1, 4, 80, 18);
  // Window row 3 is screen row 6. That row becomes blank, rows 6 to 17 move down by one and the
  // label of row 18 is lost, while row 19 below the window keeps its own.
  MoveTo(7, 3);
  SetBackground(6);
  InsertRow();
  EXPECT_EQ(RowText(5, 1, 5), "row5 ");
  EXPECT_EQ(RowText(6), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 6), 0x67);
  EXPECT_EQ(RowText(7, 1, 5), "row6 ");
  EXPECT_EQ(RowText(18, 1, 5), "row17");
  EXPECT_EQ(RowText(19, 1, 5), "row19");
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowAndHomesTheCursor) {
  LabelRows();
  SetWindow(1, 4, 80, 18);
  MoveTo(10, 10);
  SetForeground(14);
  SetBackground(1);
  ClearWindow();
  EXPECT_EQ(RowText(3, 1, 4), "row3");
  EXPECT_EQ(RowText(4), std::string(80, ' '));
  EXPECT_EQ(RowText(18), std::string(80, ' '));
  EXPECT_EQ(AttrAt(80, 18), 0x1E);
  EXPECT_EQ(RowText(19, 1, 5), "row19");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// A foreground of 0 to 15 fills the low half and turns blinking off: 7 on 0x9E gives 0x17. From 16
// up, the low four bits are the colour and the blink bit is set: 142 on 0x10 gives 0x9E. A
// background uses its low three bits and keeps the blink bit, so 9 counts as 1, and 6 on 0x9E
// gives 0xEE.
TEST_F(ConsoleTest, ColourRules) {
  enum Op { Fg, Bg };
  struct Case {
    unsigned char before;
    Op op;
    int n;
    unsigned char after;
  } cases[] = {
      {0x17, Fg, 14, 0x1E}, {0x9E, Fg, 7, 0x17},  {0x10, Fg, 142, 0x9E}, {0x60, Fg, 143, 0xEF},
      {0x07, Fg, 16, 0x80}, {0x07, Fg, 31, 0x8F}, {0x8E, Fg, 15, 0x0F},  {0x07, Bg, 1, 0x17},
      {0x9E, Bg, 6, 0xEE},  {0x1E, Bg, 0, 0x0E},  {0x1E, Bg, 8, 0x0E},   {0x0E, Bg, 9, 0x1E},
      {0xFF, Bg, 0, 0x8F},
  };
  for (const Case& c : cases) {
    SetAttribute(c.before);
    if (c.op == Fg)
      SetForeground(c.n);
    else
      SetBackground(c.n);
    EXPECT_EQ(CurrentAttribute(), c.after)
        << (c.op == Fg ? "fg " : "bg ") << c.n << " from " << int(c.before);
  }
}

TEST_F(ConsoleTest, WidthPadsOnTheLeftAndNeverCuts) {
  struct TextCase {
    const char* text;
    int width;
    const char* shown;
  } texts[] = {
      {"AB", 5, "   AB"},
      {"ABCDEF", 3, "ABCDEF"},
      {"", 2, "  "},
      {"x", 0, "x"},
      {"NONAME.ZIP", 15, "     NONAME.ZIP"},
  };
  for (const TextCase& c : texts) {
    MoveTo(1, 1);
    ClearWindow();
    WriteText(c.text, c.width);
    // The range read is as long as the expected text, and the cursor check below it makes sure
    // that nothing more was written.
    EXPECT_EQ(RowText(1, 1, static_cast<int>(std::string(c.shown).size())), c.shown);
    EXPECT_EQ(CursorColumn(), 1 + static_cast<int>(std::string(c.shown).size()));
  }
  // A width smaller than the number must not cut it. INT64_MIN is included because its magnitude
  // does not fit in an int64_t, so simply negating it before printing would fail.
  struct NumberCase {
    std::int64_t n;
    int width;
    const char* shown;
  } numbers[] = {
      {42, 3, " 42"},
      {-5, 3, " -5"},
      {0, 0, "0"},
      {1234567890123LL, 9, "1234567890123"},
      {999999999, 9, "999999999"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 12, "9223372036854775807"},
      {7, 12, "           7"},
  };
  for (const NumberCase& c : numbers) {
    ClearWindow();
    WriteNumber(c.n, c.width);
    EXPECT_EQ(RowText(1, 1, static_cast<int>(std::string(c.shown).size())), c.shown);
  }
}

TEST_F(ConsoleTest, ControlCodesShowAsGlyphs) {
  // The count is passed along with the text. Carriage return, line feed, bell and backspace each
  // fill a cell here and do not act, so the cursor ends six columns further on the same row.
  WriteChars("\x10\x0D\x0A\x07\x08\xB3", 6);
  EXPECT_EQ(RowText(1, 1, 6), "\x10\x0D\x0A\x07\x08\xB3");
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 1);
}

// Feeds key codes as the terminal library would deliver them.
void Feed(std::vector<int> codes) {
  PresenterQueueKeys(codes.data(), static_cast<int>(codes.size()));
}

TEST_F(ConsoleTest, KeysDecodeToDosCodes) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    // What successive GetKey calls return. Cursor and function keys take two calls, 0 first and
    // then the key's code, so Up is 0 followed by 72.
    std::vector<int> dos;
  } cases[] = {
      {"Enter CR", {13}, {13}},
      {"Enter LF", {10}, {13}},
      {"TermKeyEnter", {TermKeyEnter}, {13}},
      {"ESC O M", {27, 'O', 'M'}, {13}},
      {"Esc alone", {27}, {27}},
      {"Tab", {9}, {9}},
      {"Esc then a key", {27, 'x'}, {27, 'x'}},
      {"Backspace 127", {127}, {8}},
      {"Backspace 8", {8}, {8}},
      {"TermKeyBackspace", {TermKeyBackspace}, {8}},
      {"Up", {TermKeyUp}, {0, 72}},
      {"Down", {TermKeyDown}, {0, 80}},
      {"Left", {TermKeyLeft}, {0, 75}},
      {"Right", {TermKeyRight}, {0, 77}},
      {"PgUp", {TermKeyPgUp}, {0, 73}},
      {"PgDn", {TermKeyPgDn}, {0, 81}},
      {"Home", {TermKeyHome}, {0, 71}},
      {"End", {TermKeyEnd}, {0, 79}},
      {"Ins", {TermKeyIns}, {0, 82}},
      {"Del", {TermKeyDel}, {0, 83}},
      {"F1", {TermKeyF(1)}, {0, 59}},
      {"F9", {TermKeyF(9)}, {0, 67}},
      {"F10", {TermKeyF(10)}, {0, 68}},
      {"F11", {TermKeyF(11)}, {0, 133}},
      {"F12", {TermKeyF(12)}, {0, 134}},
      {"raw Up", {27, '[', 'A'}, {0, 72}},
      {"raw PgDn", {27, '[', '6', '~'}, {0, 81}},
      {"raw F10", {27, '[', '2', '1', '~'}, {0, 68}},
      {"raw F1 SS3", {27, 'O', 'P'}, {0, 59}},
      {"unknown sequence dropped", {27, '[', '9', '9', '~', 'k'}, {'k'}},
      {"letter", {'a'}, {'a'}},
      {"e acute", {0xC3, 0xA9}, {0x82}},
      {"light shade", {0xE2, 0x96, 0x91}, {0xB0}},
      {"euro has no code page 437 form", {0xE2, 0x82, 0xAC, 'z'}, {'z'}},
      {"broken UTF-8", {0xC3, 'q'}, {'q'}},
  };
  for (const Case& c : cases) {
    std::vector<int> codes = c.codes;
    codes.push_back('#');  // a marker: nothing may be left over before it
    Feed(codes);
    // A 27 followed by "[" or "O" is read as a key sequence, but followed by "x" it is Esc and
    // then x. A sequence or character that has no DOS form must vanish whole, so that the next
    // real key comes out first.
    for (int expected : c.dos) EXPECT_EQ(GetKey(), expected) << c.name;
    EXPECT_EQ(GetKey(), '#') << c.name << " left keys behind";
  }
}

TEST_F(ConsoleTest, AnEmptyKeyboardWithoutATerminalEndsRatherThanHangs) {
  // EXPECT_EXIT runs the call in a child process, so ending the program does not end the test run.
  // The empty pattern accepts whatever is printed.
  EXPECT_EXIT(GetKey(), ::testing::ExitedWithCode(255), "");
}

TEST_F(ConsoleTest, CtrlCEndsTheProgramWithCode255) {
  // The key is fed inside the statement, so it is queued in the child process and no Ctrl-C is
  // left waiting for later tests.
  EXPECT_EXIT(
      {
        Feed({3});
        GetKey();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ConsoleTest, ReadLineEchoesErasesAndEndsWithALineEnd) {
  MoveTo(5, 3);
  // The backspace removes b, Up and Esc add nothing, and the two UTF-8 bytes become the one code
  // 0x82, so the line is a, c and 0x82.
  Feed({'a', 'b', 127, 'c', TermKeyUp, 0xC3, 0xA9, 27, 13});
  Text<255> line;
  ReadLine(line);
  EXPECT_STREQ(line.CStr(), "ac\x82");
  // The fourth cell must be blank, which shows that neither the erased b nor an ignored key left a
  // mark.
  EXPECT_EQ(RowText(3, 5, 8), "ac\x82 ");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ConsoleTest, ReadLineTakesAt126CharactersAndCutsToCapacity) {
  // 130 keys go in but 126 are kept although the text has room for 255, so the limit is that of
  // ReadLine itself.
  std::vector<int> keys(130, 'x');
  keys.push_back(13);
  Feed(keys);
  Text<255> line;
  ReadLine(line);
  EXPECT_EQ(line.Length(), 126u);

  // Seventeen characters for a text of fifteen: the first fifteen stay, and F and G are dropped.
  Feed({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 13});
  Text<15> shortLine;
  ReadLine(shortLine);
  EXPECT_STREQ(shortLine.CStr(), "0123456789ABCDE");
}

TEST_F(ConsoleTest, BackspaceAtColumnOneErasesTheEndOfTheRowAbove) {
  SetWindow(1, 20, 80, 24);
  // Two columns are left on the row, so a and b fill it and c wraps to the next one, screen row
  // 21. The first backspace erases c, the second has to go back up to the row above and erase b in
  // column 80.
  MoveTo(79, 1);
  Feed({'a', 'b', 'c', 8, 8, 13});
  Text<255> line;
  ReadLine(line);
  EXPECT_STREQ(line.CStr(), "a");
  EXPECT_EQ(RowText(20, 79, 80), "a ");
  EXPECT_EQ(CharAt(1, 21), ' ');
}

TEST_F(ConsoleTest, APendingIoErrorStopsTheNextConsoleWrite) {
  // With checking off, IoFail just records the error. Once checking is on again, the next write
  // finds it and ends the program before it prints. The message names WriteText, where the error
  // was noticed, not the name passed to IoFail.
  EXPECT_EXIT(
      {
        SetIoChecking(false);
        IoFail(ErrWriteFault, "CloseTextFile");
        SetIoChecking(true);
        WriteText("never");
      },
      ::testing::ExitedWithCode(ErrWriteFault), "Runtime error 101 at WriteText");
}

TEST_F(ConsoleTest, ScreenTextKeepsGlyphsAndColoursDownToTheLastUsedRow) {
  WriteText("Hi");
  MoveTo(3, 3);
  SetForeground(14);
  SetBackground(1);
  WriteChars("\x10", 1);
  SetForeground(142);
  WriteText(" ");
  char out[40000];
  std::size_t n = FormatScreenText(out, sizeof out);
  // The result is built from the returned length. The empty second row still yields a reset and a
  // line end, and the third row starts with two blanks in the normal colours. The last blank
  // counts as used because of its own background and blinking, which adds the ";5".
  EXPECT_EQ(std::string(out, n),
            "\x1b[0;37;40mHi\x1b[0m\r\n"
            "\x1b[0m\r\n"
            "\x1b[0;37;40m  \x1b[0;93;44m\u25BA\x1b[0;93;44;5m \x1b[0m\r\n");
  NormalColours();
  ClearWindow();
  // A screen that is blank in normal colours yields no text at all, not 25 empty lines.
  EXPECT_EQ(FormatScreenText(out, sizeof out), 0u);
}

// ---- The console on a real terminal ---------------------------------------

using harness::Key;
using harness::Terminal;

std::string DriverPath() {
  return std::string(BKD_DRIVERS_DIR) + "/console_driver";
}

// Starts the console driver and waits for its first prompt.
void StartDriver(Terminal& t, const std::vector<std::string>& env = {}) {
  t.Start(DriverPath(), {}, env, "/");
  ASSERT_TRUE(t.WaitForText(1, 5, "key?")) << t.Dump();
}

// Declared ahead because the first scenario calls it before its definition further down.
void CheckDriverScreen(Terminal& t);

// Waits for the driver to show key number count with the given text.
bool WaitForKey(Terminal& t, int count, const std::string& shown) {
  // The number makes the wait precise: the same key pressed twice shows the same text, but with a
  // new count, so an older display cannot be mistaken for the new one.
  return t.WaitForText(1, 6, std::to_string(count) + ": " + shown);
}

TEST(ConsoleScenario, ColoursBlinkAndGlyphsReachTheTerminal) {
  // 16 colours with 256 pairs; 8 colours and bold for bright; a terminal
  // without a screen of its own (the last screen then stays as it is).
  for (const char* term : {"TERM=xterm-256color", "TERM=xterm", "TERM=screen", "TERM=linux"}) {
    SCOPED_TRACE(term);
    Terminal t;
    StartDriver(t, {term});
    CheckDriverScreen(t);
    t.Press(Key::Up);
    EXPECT_TRUE(WaitForKey(t, 1, "EXT  72")) << t.Dump();
    t.Type("q");  // an end that leaves the last screen (Ctrl-C blanks it)
    EXPECT_EQ(t.WaitExit(), 0);
    // Checked a second time after the driver has ended, since quitting with q must leave the last
    // screen and its colours standing.
    CheckDriverScreen(t);
    // The cursor is left just below the key display on row 6, where text printed next does not run
    // into the screen.
    EXPECT_EQ(t.CursorRow(), 7) << t.Dump();
    EXPECT_EQ(t.CursorColumn(), 1);
  }
}

// Checks the driver's coloured texts and glyphs.
void CheckDriverScreen(Terminal& t) {
  EXPECT_EQ(t.Text(1, 1, 14), "Console driver");
  struct Case {
    int column, row;
    // The character as a code page 437 byte, although the terminal is sent something else for
    // glyphs such as 0x10 or 0x01.
    unsigned char ch;
    int fg, bg;
    bool blink;
  } cases[] = {
      {1, 1, 'C', 14, 1, false}, {1, 2, 'B', 14, 1, true},  {6, 2, 'R', 12, 2, false},
      {1, 3, 0x10, 7, 0, false}, {2, 3, 0xB3, 7, 0, false}, {3, 3, 0xDA, 7, 0, false},
      {4, 3, 0x01, 7, 0, false},
  };
  for (const Case& c : cases) {
    harness::Cell cell = t.At(c.column, c.row);
    EXPECT_EQ(cell.ch, c.ch) << c.column << "," << c.row;
    EXPECT_EQ(cell.fg, c.fg) << c.column << "," << c.row;
    EXPECT_EQ(cell.bg, c.bg) << c.column << "," << c.row;
    EXPECT_EQ(cell.blink, c.blink) << c.column << "," << c.row;
  }
}

TEST(ConsoleScenario, KeysArriveAsDosCodes) {
  Terminal t;
  StartDriver(t);
  EXPECT_EQ(t.CursorColumn(), 5);  // the cursor shows where the console's stands
  EXPECT_EQ(t.CursorRow(), 5);
  struct Case {
    Key key;
    const char* shown;
  } cases[] = {
      {Key::Up, "EXT  72"},        {Key::Down, "EXT  80"},  {Key::Left, "EXT  75"},
      {Key::Right, "EXT  77"},     {Key::PgUp, "EXT  73"},  {Key::PgDn, "EXT  81"},
      {Key::Home, "EXT  71"},      {Key::End, "EXT  79"},   {Key::Ins, "EXT  82"},
      {Key::Del, "EXT  83"},       {Key::F1, "EXT  59"},    {Key::F9, "EXT  67"},
      {Key::F10, "EXT  68"},       {Key::Enter, "KEY  13"}, {Key::Esc, "KEY  27"},
      {Key::Backspace, "KEY   8"}, {Key::Tab, "KEY   9"},
  };
  // Shared by both loops because the driver numbers its keys without a break: the first loop uses
  // 1 to 17, so the first typed entry is number 18.
  int count = 0;
  for (const Case& c : cases) {
    t.Press(c.key);
    EXPECT_TRUE(WaitForKey(t, ++count, c.shown)) << c.shown << "\n" << t.Dump();
  }
  // Each entry is one key even if it is several bytes long: the two bytes of e acute arrive as
  // 130, the three of the light shade as 176, and ESC O M as 13.
  struct Typed {
    const char* bytes;
    const char* shown;
  } typed[] = {{"a", "KEY  97"},
               {"\xc3\xa9", "KEY 130"},
               {"\xe2\x96\x91", "KEY 176"},
               {"\x1bOM", "KEY  13"}};
  for (const Typed& c : typed) {
    t.Type(c.bytes);
    EXPECT_TRUE(WaitForKey(t, ++count, c.shown)) << c.shown << "\n" << t.Dump();
  }
  t.Type("q");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(ConsoleScenario, ReadLineEchoesAndErases) {
  Terminal t;
  StartDriver(t);
  t.Type("r");
  ASSERT_TRUE(t.WaitForText(1, 8, "line?")) << t.Dump();
  t.Type("abc");
  // Waits until the echo is on screen before erasing. The text begins in column 6, right behind
  // the five characters of "line?".
  ASSERT_TRUE(t.WaitForText(6, 8, "abc")) << t.Dump();
  t.Press(Key::Backspace);
  t.Type("d");
  t.Press(Key::Enter);
  EXPECT_TRUE(t.WaitForText(1, 9, "LINE 3 [abd]")) << t.Dump();
  t.Type("q");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(ConsoleScenario, OnlyChangedCellsAreSent) {
  Terminal t;
  StartDriver(t);
  t.Type("b");
  ASSERT_TRUE(t.WaitForAnywhere("BYTES ")) << t.Dump();
  ASSERT_TRUE(t.WaitForText(40, 12, "Z"));
  // The number follows the six characters of "BYTES ", so it starts in column 7; stoi stops at the
  // blanks behind it.
  int sent = std::stoi(t.Text(7, 11, 6));
  EXPECT_GT(sent, 0);
  // A cursor move, the colours and the glyph, far from a repaint's thousands.
  EXPECT_LT(sent, 80);
  t.Type("q");
  EXPECT_EQ(t.WaitExit(), 0);
}

// True when no row of the terminal shows text.
bool NoRowShows(const Terminal& t, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (t.Row(row).find(text) != std::string::npos) return false;
  return true;
}

// Ctrl-C ends with 255 and gives the terminal back as Esc and Y do: the
// screen blanked, nothing of it printed into the shell, with or without a
// screen of the terminal's own.
TEST(ConsoleScenario, CtrlCEndsWith255AndGivesTheTerminalBack) {
  // One terminal type with a screen of its own and one without, as the program has to blank its
  // picture in either case.
  for (const char* term : {"TERM=xterm-256color", "TERM=linux"}) {
    SCOPED_TRACE(term);
    Terminal t;
    StartDriver(t, {term});
    ASSERT_TRUE(t.WaitForText(1, 1, "Console driver")) << t.Dump();
    t.Press(Key::CtrlC);
    EXPECT_EQ(t.WaitExit(), 255);
    EXPECT_TRUE(NoRowShows(t, "Console driver")) << t.Dump();
    EXPECT_EQ(t.CursorRow(), 1) << t.Dump();
  }
}

TEST(ConsoleScenario, ARuntimeErrorLandsBelowTheLastScreen) {
  Terminal t;
  StartDriver(t);
  t.Type("e");
  EXPECT_EQ(t.WaitExit(), ErrWriteFault);
  EXPECT_EQ(t.Text(1, 1, 14), "Console driver") << t.Dump();
  // This 101 is the character code of the typed "e"; the 101 in the message below is the error
  // number, and the two are unrelated.
  EXPECT_EQ(t.Text(1, 6, 10), "1: KEY 101");
  EXPECT_EQ(t.Text(1, 7, 30), "Runtime error 101 at WriteText") << t.Dump();
}

TEST(ConsoleScenario, SignalsRestoreTheTerminalAndExit) {
  struct Case {
    int signo;
    // SIGTERM and SIGHUP give 128 plus the signal number, while SIGINT gives the 255 that the
    // Ctrl-C key gives.
    int code;
    bool blanked;  // SIGTERM and SIGINT give the terminal back as Esc does
  } cases[] = {{SIGTERM, 128 + SIGTERM, true}, {SIGHUP, 128 + SIGHUP, false}, {SIGINT, 255, true}};
  for (const Case& c : cases) {
    Terminal t;
    StartDriver(t);
    ASSERT_TRUE(t.WaitForText(1, 1, "Console driver")) << t.Dump();
    t.Signal(c.signo);
    EXPECT_EQ(t.WaitExit(), c.code) << c.signo;
    if (c.blanked)
      EXPECT_TRUE(NoRowShows(t, "Console driver")) << c.signo << "\n" << t.Dump();
    else
      EXPECT_EQ(t.Text(1, 1, 14), "Console driver") << t.Dump();
  }
}

TEST(ConsoleScenario, ASmallTerminalAsksToBeEnlargedThenRepaints) {
  Terminal t(60, 20);
  t.Start(DriverPath(), {}, {}, "/");
  ASSERT_TRUE(t.WaitForAnywhere("needs a terminal of at least 80x25")) << t.Dump();
  t.Resize(100, 30);
  ASSERT_TRUE(t.WaitForText(1, 1, "Console driver")) << t.Dump();
  // The prompt was written while the terminal was too small, so it appears now because the whole
  // buffer is painted again.
  EXPECT_TRUE(t.WaitForText(1, 5, "key?")) << t.Dump();
  // Here the height suffices and the width alone is too small, which must be enough to bring the
  // message back. The next size, exactly 80 by 25, is accepted.
  t.Resize(70, 25);
  ASSERT_TRUE(t.WaitForAnywhere("needs a terminal of at least 80x25")) << t.Dump();
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitForText(1, 1, "Console driver")) << t.Dump();
  t.Type("x");
  // Number 1 shows that the size changes before it were not taken for keys.
  EXPECT_TRUE(WaitForKey(t, 1, "KEY 120")) << t.Dump();
  t.Type("q");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(ConsoleScenario, CtrlCWhileTooSmallLeavesNoWrappedScreen) {
  Terminal t(60, 20);
  t.Start(DriverPath(), {}, {}, "/");
  ASSERT_TRUE(t.WaitForAnywhere("needs a terminal of at least 80x25")) << t.Dump();
  t.Press(harness::Key::CtrlC);
  EXPECT_EQ(t.WaitExit(), 255);
  // This terminal has 20 rows. At 60 columns, an 80-column picture printed on exit would wrap, so
  // none of it may appear.
  for (int row = 1; row <= 20; ++row)
    EXPECT_EQ(t.Row(row).find("Console driver"), std::string::npos) << t.Dump();
}

TEST(ConsoleScenario, WithoutATerminalItSaysSoAndFails) {
  std::string output;
  // Run through RunCommand and not through a Terminal, so the driver has no terminal to draw on.
  // It must report that and end with 1.
  int code = harness::RunCommand({DriverPath()}, "/", &output);
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("standard input and output must be a terminal"), std::string::npos)
      << output;
}

}  // namespace
