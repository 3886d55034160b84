// The PC's colours on the terminal: the VGA colours where terminfo (or
// COLORTERM) says the terminal can show them, the terminal's own sixteen on
// 8- and 16-colour terminals and with BKD_COLOURS=ansi. Checked on the
// highlight of the Path Function screen, yellow on brown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"

namespace {

struct ColourCase {
  const char* name;
  std::vector<std::string> env;
  int fgIndex, bgIndex;  // palette index sent; -1 for direct colour
  int fgRgb, bgRgb;      // -1: whatever the emulation's palette shows
  bool bold;             // bright foreground as bold (8 colours)
};

// ANSI order: yellow is 3, bright yellow 11.
const ColourCase Cases[] = {
    // #FFFF5F and #AF5F00 in xterm's palette (libvterm's own cube differs).
    {"256 colours: nearest palette entries", {"TERM=xterm-256color"}, 227, 130, -1, -1, false},
    {"COLORTERM=truecolor on an 8-colour xterm entry: the palette",
     {"TERM=xterm", "COLORTERM=truecolor"},
     227,
     130,
     -1,
     -1,
     false},
    {"COLORTERM=24bit likewise", {"TERM=xterm", "COLORTERM=24bit"}, 227, 130, -1, -1, false},
    {"direct colour in terminfo: exact", {"TERM=vte-direct"}, -1, -1, 0xFFFF55, 0xAA5500, false},
    {"BKD_COLOURS=ansi keeps the terminal's own",
     {"TERM=xterm-256color", "BKD_COLOURS=ansi"},
     11,
     3,
     -1,
     -1,
     false},
    {"ansi also wins over COLORTERM",
     {"TERM=xterm-256color", "COLORTERM=24bit", "BKD_COLOURS=ansi"},
     11,
     3,
     -1,
     -1,
     false},
    {"16 colours: today's mapping", {"TERM=xterm-16color"}, 11, 3, -1, -1, false},
    {"8 colours: today's mapping with bold", {"TERM=xterm"}, 3, 3, -1, -1, true},
};

TEST(Colours, HighlightOfPathFunctionPerTerminal) {
  for (const ColourCase& c : Cases) {
    SCOPED_TRACE(c.name);
    job_scenario::Session s;
    s.InstallPrograms();
    s.Start(c.env);
    ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
    s.term.Press(harness::Key::Enter);
    ASSERT_TRUE(s.term.WaitForText(1, 4, "ROOT DIRECTORY")) << s.term.Dump();
    ASSERT_TRUE(s.term.WaitFor([&] { return s.term.At(1, 4).bg == 6; })) << s.term.Dump();
    harness::Cell dos = s.term.At(1, 4);
    EXPECT_EQ(dos.fg, 14);
    EXPECT_EQ(dos.bg, 6);
    harness::CellColours raw = s.term.ColoursAt(1, 4);
    EXPECT_EQ(raw.fg.index, c.fgIndex);
    EXPECT_EQ(raw.bg.index, c.bgIndex);
    if (c.fgRgb >= 0) {
      EXPECT_EQ(raw.fg.rgb, c.fgRgb) << std::hex << raw.fg.rgb;
    }
    if (c.bgRgb >= 0) {
      EXPECT_EQ(raw.bg.rgb, c.bgRgb) << std::hex << raw.bg.rgb;
    }
    EXPECT_EQ(raw.bold, c.bold);
    s.term.Press(harness::Key::Esc);
    ASSERT_TRUE(s.term.WaitForAnywhere("Exit Brackenday ??")) << s.term.Dump();
    s.term.Type("Y");
    EXPECT_EQ(s.term.WaitExit(), 0);
  }
}

// The blinking action word of the help line keeps blinking in the PC's
// colours.
TEST(Colours, BlinkStaysWithThePalette) {
  job_scenario::Session s;
  s.drive.MakeFile("DATA/A.TXT", "a");
  s.InstallPrograms();
  s.Start({"TERM=xterm-256color"});
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  s.OpenZipMenu();
  bool found = false;
  for (int r = 1; r <= 25 && !found; ++r)
    for (int col = 1; col <= 80 && !found; ++col)
      if (s.term.At(col, r).blink) {
        found = true;
        harness::CellColours raw = s.term.ColoursAt(col, r);
        EXPECT_TRUE(raw.fg.index >= 16 || raw.fg.index == -1) << raw.fg.index;
        EXPECT_EQ(s.term.At(col, r).fg, 14);
      }
  EXPECT_TRUE(found) << s.term.Dump();
}

}  // namespace
