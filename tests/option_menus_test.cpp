// The ZIP and UNZIP option menus: their tables, and the menus as a user
// drives them on the File Function screen of the real bkd.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jobs/jobs.h"
#include "tests/job_scenario.h"

namespace {

using harness::Key;
using job_scenario::Session;

// The box rows as drawn on screen, with the line characters spelled out in
// their code page 437 bytes.
std::string Box(const std::string& drawn) {
  // The glyph's UTF-8 bytes become one code page 437 byte, so a drawn row of 36 characters ends up
  // 36 bytes long and can be compared with the 36 columns Text reads off the screen.
  std::string out;
  // The loop header has no step: a matched glyph moves i by its UTF-8 length, and an unmatched
  // byte moves it by one at the copy below. A branch that did neither would loop for ever.
  for (std::size_t i = 0; i < drawn.size();) {
    static const struct {
      const char* utf8;
      char cp437;
    } Glyphs[] = {{"┌", '\xDA'}, {"─", '\xC4'}, {"┐", '\xBF'}, {"│", '\xB3'},
                  {"├", '\xC3'}, {"┤", '\xB4'}, {"└", '\xC0'}, {"┘", '\xD9'}};
    bool matched = false;
    for (const auto& g : Glyphs) {
      std::size_t n = std::strlen(g.utf8);
      // compare cuts n short at the end of drawn, so a glyph longer than what is left simply does
      // not match.
      if (drawn.compare(i, n, g.utf8) == 0) {
        out += g.cp437;
        i += n;
        matched = true;
        break;
      }
    }
    if (!matched) out += drawn[i++];
  }
  return out;
}

// Twelve rows, drawn from screen row 4 to row 15, which puts the option line on row 16 and the
// prompt on row 17. The array must hold exactly ZipBoxRows strings: one more does not compile, one
// fewer leaves a null pointer that Box cannot turn into a string.
const char* const ExpectedZipBox[ZipBoxRows] = {
    "┌──────────────────────────────────┐", "│         ZIP Option Menu          │",
    "├──────────────────────────────────┤", "│  1 - Maximum Compression         │",
    "│  2 - Fast Compression            │", "│  3 - Include Zipfile Comment     │",
    "│  4 - Delete list from Zipfile    │", "│  5 - Move list to Zipfile        │",
    "│  6 - Select new directory        │", "│  7 - Shell to DOS                │",
    "│  [return] - Leave Option Menu    │", "└──────────────────────────────────┘",
};
// Thirteen rows, one more than for ZIP because of option 8, so the option line and the prompt move
// down to rows 17 and 18.
const char* const ExpectedUnzipBox[UnzipBoxRows] = {
    "┌──────────────────────────────────┐", "│        UNZIP Option Menu         │",
    "├──────────────────────────────────┤", "│  1 - Extract to Disk             │",
    "│  2 - Overwrite Existing Files    │", "│  3 - Extract to Printer          │",
    "│  4 - Extract to Screen           │", "│  5 - Test Zipfile(s) integrity   │",
    "│  6 - Select new directory        │", "│  7 - Shell to DOS                │",
    "│  8 - View Zipfile(s)             │", "│  [return] - Leave Option Menu    │",
    "└──────────────────────────────────┘",
};

TEST(MenuTables, CodesAre16WideAndSwitchesCarryTheirBlanks) {
  auto check = [](const char* code, const char* switches) {
    // The code fills what "   Current Option - " (20 characters) leaves of the 36 columns of the
    // option line: 20 + 16 = 36.
    EXPECT_EQ(std::strlen(code), 16u) << code;
    std::string s = switches;
    // Guards front() and back(), which need a character. A failure here ends this one call of the
    // lambda, and the loops below go on to the next entry. A text of one single blank passes both
    // checks.
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), ' ') << s;
    EXPECT_EQ(s.back(), ' ') << s;
  };
  for (const MenuOption& o : ZipOptions) check(o.optionCode, o.switchText);
  for (const MenuOption& o : UnzipOptions) check(o.optionCode, o.switchText);
  for (const CommentCombination& c : CommentCombinations) {
    check(c.newCode, c.newSwitchText);
    EXPECT_EQ(std::strlen(c.currentCode), 16u);
  }
}

// ---- Scenarios on the real program -------------------------------------------

// A session on the File Function screen of C:\DATA with PROG.EXE (12345
// bytes) and README.TXT (50 bytes).
void OpenDataScreen(Session& s, bool unzip) {
  // The size matters: the estimate test works out its 6789 from these 12345 bytes. In the list
  // PROG.EXE comes before README.TXT, so it is entry 1 on row 4.
  s.drive.MakeFileOfSize("DATA/PROG.EXE", 12345);
  s.drive.MakeFileOfSize("DATA/README.TXT", 50);
  s.InstallPrograms();
  s.Start();
  // A fatal failure ends just the function it occurs in, so callers wrap OpenDataScreen in
  // ASSERT_NO_FATAL_FAILURE as well, or they would go on without the file screen.
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", unzip));
  ASSERT_TRUE(s.term.WaitForText(12, 4, "PROG.EXE")) << s.term.Dump();
}

// Reads back what a menu left: the code shown when the same menu opens again
// and the action row of the Begin confirmation.
struct MenuResult {
  // All 16 columns, trailing blanks included.
  std::string code;
  std::string actionRow;
  std::string enterRow;
};
// zip must name the menu the options were chosen in. Opening the other one switches the action and
// puts the option back to 1, as the F9 and F10 tests show, and the result would no longer be what
// the keys left.
MenuResult ReadBack(Session& s, bool zip) {
  MenuResult r;
  if (zip)
    s.OpenZipMenu();
  else
    s.OpenUnzipMenu();
  // Read before LeaveMenu, which clears the menu from the screen.
  r.code = zip ? s.ZipOptionShown() : s.UnzipOptionShown();
  s.LeaveMenu();
  s.Begin();
  r.actionRow = s.term.Row(6);
  r.enterRow = s.term.Row(8);
  return r;
}

// Fills a row up to the 80 columns Row returns: "Current Action - PKZIP.EXE " has 27 characters
// and gets 53 blanks. s must not be longer than 80, because the subtraction is unsigned and would
// wrap to a huge count.
std::string Padded(const std::string& s) {
  return s + std::string(80 - s.size(), ' ');
}

struct MenuCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  bool zip;
  // Typed without Enter, since each key acts at once. An empty string leaves the menu untouched.
  const char* keys;  // typed in the menu, then the menu is left
  Key leaveWith;
  const char* code;
  const char* actionRow;
  const char* enterRow;
};

// An untouched menu shows option 1 but passes no switch; pressing 1, or 3 right after the start,
// brings in -ex. Option 3 adds -z to option 1, 2 or 5, giving for example "2,3" with "-es -z", and
// a second 3 changes nothing. Delete cannot be combined with a comment, so 4 then 3 falls back to
// "1,3". UNZIP options replace each other.
const MenuCase MenuCases[] = {
    {"ZipUntouched", true, "", Key::Enter, "1               ", "Current Action - PKZIP.EXE ",
     "Hit [Enter] to continue"},
    {"ZipFast", true, "2", Key::Enter, "2               ", "Current Action - PKZIP.EXE -es ",
     "Hit [Enter] to continue"},
    {"ZipFastThenComment", true, "23", Key::Enter, "2,3             ",
     "Current Action - PKZIP.EXE -es -z ", "Hit [Enter] to continue"},
    {"ZipSecondCommentChangesNothing", true, "233", Key::Enter, "2,3             ",
     "Current Action - PKZIP.EXE -es -z ", "Hit [Enter] to continue"},
    {"ZipDeleteThenComment", true, "43", Key::Enter, "1,3             ",
     "Current Action - PKZIP.EXE -ex -z ", "Hit [Enter] to continue"},
    {"ZipMoveThenComment", true, "53", Key::Enter, "5,3             ",
     "Current Action - PKZIP.EXE -m -z ", "Hit [Enter] to continue"},
    {"ZipCommentRightAfterStart", true, "3", Key::Enter, "1,3             ",
     "Current Action - PKZIP.EXE -ex -z ", "Hit [Enter] to continue"},
    {"ZipDelete", true, "4", Key::Enter, "4               ", "Current Action - PKZIP.EXE -d ",
     "Hit [Enter] to continue"},
    {"ZipMoveLeftWithEsc", true, "5", Key::Esc, "5               ",
     "Current Action - PKZIP.EXE -m ", "Hit [Enter] to continue"},
    {"ZipIgnoresOtherKeys", true, "1890xqB", Key::Enter, "1               ",
     "Current Action - PKZIP.EXE -ex ", "Hit [Enter] to continue"},
    {"UnzipUntouched", false, "", Key::Enter, "1               ", "Current Action - PKUNZIP.EXE ",
     "Hit [Enter] to continue with selective extraction to disk"},
    {"UnzipOverwrite", false, "2", Key::Enter, "2               ",
     "Current Action - PKUNZIP.EXE -o ",
     "Hit [Enter] to continue with selective extraction (Overwrite Existing Files)"},
    {"UnzipPrinter", false, "3", Key::Enter, "3               ", "Current Action - PKUNZIP.EXE -p ",
     "Hit [Enter] to continue with selective extraction to printer"},
    {"UnzipScreen", false, "4", Key::Esc, "4               ", "Current Action - PKUNZIP.EXE -cm ",
     "Hit [Enter] to continue with selective extraction to screen"},
    {"UnzipTest", false, "5", Key::Enter, "5               ", "Current Action - PKUNZIP.EXE -t ",
     "Hit [Enter] to continue"},
    {"UnzipView", false, "8", Key::Enter, "8               ", "Current Action - PKUNZIP.EXE -v ",
     "Hit [Enter] to continue"},
    {"UnzipIgnoresNineZeroAndLetters", false, "290xB", Key::Enter, "2               ",
     "Current Action - PKUNZIP.EXE -o ",
     "Hit [Enter] to continue with selective extraction (Overwrite Existing Files)"},
};

// googletest finds this overload by argument type and prints the case's name in messages in place
// of the raw bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuKeys : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuKeys, SetCodeAndSwitches) {
  const MenuCase& c = GetParam();
  Session s;
  // The table says zip where OpenDataScreen asks for unzip, hence the negation.
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, !c.zip));
  if (c.zip)
    s.OpenZipMenu();
  else
    s.OpenUnzipMenu();
  s.term.Type(c.keys);
  s.LeaveMenu(c.leaveWith);
  MenuResult r = ReadBack(s, c.zip);
  EXPECT_EQ(r.code, c.code);
  // The whole row is compared, so text left over from a longer line would show up too.
  EXPECT_EQ(r.actionRow, Padded(c.actionRow));
  EXPECT_EQ(r.enterRow, Padded(c.enterRow));
  EXPECT_EQ(s.term.Row(9), Padded("or  [ESC] to select more files or change options"));
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuKeys, testing::ValuesIn(MenuCases),
                         [](const testing::TestParamInfo<MenuCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MenuScreen, ZipMenuDrawsBoxOptionAndPromptInItsColours) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, false));
  s.OpenZipMenu();
  for (int i = 0; i < ZipBoxRows; ++i)
    EXPECT_EQ(s.term.Text(40, 4 + i, 36), Box(ExpectedZipBox[i])) << "row " << 4 + i;
  EXPECT_EQ(s.term.Text(40, 16, 36), "   Current Option - 1               ");
  EXPECT_EQ(s.term.Text(40, 17, 20), "   Input Selection: ");
  harness::Cell box = s.term.At(45, 7), prompt = s.term.At(44, 17);
  EXPECT_EQ(box.fg, 14);
  EXPECT_EQ(box.bg, 1);
  // Column 75 is the last of the option line's 36 columns (40 + 35), so the background is seen to
  // reach its right end.
  EXPECT_EQ(s.term.At(75, 16).bg, 1);
  EXPECT_EQ(prompt.fg, 7);
  EXPECT_EQ(prompt.bg, 0);
  // The prompt's 20 characters take columns 40 to 59, and the cursor waits right behind them.
  EXPECT_EQ(s.term.CursorColumn(), 60);
  EXPECT_EQ(s.term.CursorRow(), 17);
  // The list on the left stays visible.
  EXPECT_EQ(s.term.Text(12, 4, 8), "PROG.EXE");
  EXPECT_EQ(screen::HelpActionText(s.term), "  ZIPPING ");
  // Leaving clears the box and the prompt and puts the cursor on entry 1.
  s.LeaveMenu();
  // 41 columns from column 40 reach the right edge of the screen at column 80.
  EXPECT_EQ(s.term.Text(40, 4, 41), std::string(41, ' '));
  EXPECT_EQ(s.term.Text(40, 18, 41), std::string(41, ' '));
  EXPECT_EQ(s.term.CursorColumn(), 1);
  EXPECT_EQ(s.term.CursorRow(), 4);
}

TEST(MenuScreen, UnzipMenuDrawsBoxOptionAndPrompt) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, true));
  s.OpenUnzipMenu();
  for (int i = 0; i < UnzipBoxRows; ++i)
    EXPECT_EQ(s.term.Text(40, 4 + i, 36), Box(ExpectedUnzipBox[i])) << "row " << 4 + i;
  EXPECT_EQ(s.term.Text(40, 17, 36), "   Current Option - 1               ");
  EXPECT_EQ(s.term.Text(40, 18, 20), "   Input Selection: ");
  EXPECT_EQ(screen::HelpActionText(s.term), " UNZIPPING");
  EXPECT_EQ(screen::EstimateText(s.term), "   *  *  *  ");
}

TEST(MenuScreen, F10WhileUnzipSwitchesToZipKeepingTagsAndEstimate) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, true));
  // Tagged while UNZIP is the action, when the estimate shows asterisks; the number must appear
  // once the action changes.
  s.TagEntries({1});
  ASSERT_TRUE(s.term.WaitForText(screen::Estimate.column, screen::Estimate.row, "   *  *  *  "))
      << s.term.Dump();
  s.OpenZipMenu();
  EXPECT_EQ(s.ZipOptionShown(), "1               ");
  EXPECT_EQ(screen::HelpActionText(s.term), "  ZIPPING ");
  harness::Cell word = s.term.At(73, 24);
  EXPECT_TRUE(word.blink);
  EXPECT_EQ(word.fg, 14);
  // 12345 bytes at 55 percent: 678975 hundredths, shown as 6789.
  EXPECT_EQ(screen::EstimateText(s.term), "      6789  ");
  EXPECT_TRUE(s.Tagged(1));
  s.LeaveMenu();
  s.Begin();
  // No key was typed in the menu, yet -ex is there: switching over from UNZIP sets the switch,
  // unlike the untouched ZIP menu after the start.
  EXPECT_EQ(s.term.Row(6), Padded("Current Action - PKZIP.EXE -ex "));
}

TEST(MenuScreen, F9WhileZipSwitchesToUnzipWithNoSwitch) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, false));
  s.TagEntries({1});
  s.OpenZipMenu();
  // Moves away from option 1 first, so that the return to "1" and the missing -es below prove a
  // reset.
  s.ChooseZipOption("2", "2               ");
  s.LeaveMenu();
  s.OpenUnzipMenu();
  EXPECT_EQ(s.UnzipOptionShown(), "1               ");
  EXPECT_EQ(screen::HelpActionText(s.term), " UNZIPPING");
  EXPECT_EQ(screen::EstimateText(s.term), "   *  *  *  ");
  s.LeaveMenu(Key::Esc);
  s.Begin();
  EXPECT_EQ(s.term.Row(6), Padded("Current Action - PKUNZIP.EXE "));
  EXPECT_EQ(s.term.Row(8), Padded("Hit [Enter] to continue with selective extraction to disk"));
}

// The parameter is true for the ZIP menu and false for UNZIP.
class NewDirectory : public testing::TestWithParam<bool> {};

TEST_P(NewDirectory, OptionSixGoesBackToTheStartScreen) {
  bool zip = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, !zip));
  if (zip)
    s.OpenZipMenu();
  else
    s.OpenUnzipMenu();
  // Option 6 leaves the menu by itself, so LeaveMenu is not called here.
  s.term.Type("6");
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  // The next pass works as the first did, with option 1 again.
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  if (zip) {
    s.OpenZipMenu();
    EXPECT_EQ(s.ZipOptionShown(), "1               ");
  } else {
    s.OpenUnzipMenu();
    EXPECT_EQ(s.UnzipOptionShown(), "1               ");
  }
}

INSTANTIATE_TEST_SUITE_P(Menus, NewDirectory, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Zip" : "Unzip");
                         });

TEST(MenuScreen, ShellWithEmptyLineRebuildsListAndScreen) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(OpenDataScreen(s, false));
  // Both entries are tagged so that the zero count and total further down show the tags were
  // dropped.
  s.TagEntries({1, 2});
  s.OpenZipMenu();
  s.term.Type("7");
  ASSERT_TRUE(s.WaitFor("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
  // A file made meanwhile shows up: the list was read again.
  s.drive.MakeFileOfSize("DATA/QUICK.TXT", 10);
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  EXPECT_EQ(s.term.Text(1, 3, 13), "DIR = C:\\DATA");
  s.LeaveMenu(Key::Esc);
  // Names end in column 19, so the nine letters of QUICK.TXT start in column 11. It sorts between
  // PROG.EXE and README.TXT and takes row 5 as entry 2.
  EXPECT_EQ(s.term.Text(11, 5, 9), "QUICK.TXT");
  for (int e = 1; e <= 3; ++e) EXPECT_FALSE(s.Tagged(e)) << "entry " << e;
  EXPECT_EQ(screen::TaggedCountText(s.term), "  0");
  EXPECT_EQ(s.term.Text(22, 20, 10), "         0");
  // Background 6 marks the highlighted entry; the wait at the end looks for it one row lower.
  harness::Cell first = s.term.At(12, 4);
  EXPECT_EQ(first.fg, 14);
  EXPECT_EQ(first.bg, 6);
  EXPECT_EQ(s.term.CursorRow(), 4);
  // The highlight moves on from entry 1.
  s.term.Press(Key::Down);
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.At(12, 5).bg == 6; })) << s.term.Dump();
}

}  // namespace
