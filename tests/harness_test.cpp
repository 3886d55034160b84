// Checks of the scenario harness itself, with small host programs: colours
// and glyphs read back as DOS colours and code page 437, the cursor, keys
// encoded in the program's modes, resizes, exit codes and clean-up.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using harness::Key;
using harness::Terminal;

namespace {

// Runs a shell line on an 80x25 terminal.
void StartShell(Terminal& t, const std::string& line) {
  // The whole line is one argument of sh -c. It adds no environment entries and starts in the root
  // directory, so a line must not rely on relative paths.
  t.Start("/bin/sh", {"-c", line}, {}, "/");
}

}  // namespace

TEST(Harness, ColoursMapToDosOrderAndGlyphsTo437) {
  Terminal t;
  // Yellow (bold brown) on blue, bright red on green, default colours, a
  // blinking bright cyan, and U+2502 (code page 437 byte 0xB3) at (10,5).
  StartShell(t,
             "printf '\\033[H\\033[1;33;44mY\\033[0;91;42mR\\033[0mD\\033[5;96mB\\033[0m"
             "\\033[5;10H\\342\\224\\202'; exit 0");
  // Once the shell has exited its single printf is complete, so the cells below are read once,
  // without polling.
  ASSERT_EQ(t.WaitExit(), 0) << t.Dump();
  // ANSI and DOS number red, yellow, blue and cyan differently. Yellow 33 is ANSI 3, DOS 6, and
  // bold adds 8 for 14; blue 44 is ANSI 4, DOS 1; bright cyan 96 is ANSI 6, DOS 3 plus 8, so 11.
  struct Case {
    int column;
    unsigned char ch;
    int fg, bg;
    bool blink;
  } cases[] = {
      {1, 'Y', 14, 1, false},
      {2, 'R', 12, 2, false},
      {3, 'D', 7, 0, false},
      {4, 'B', 11, 0, true},
  };
  for (const Case& c : cases) {
    harness::Cell cell = t.At(c.column, 1);
    EXPECT_EQ(cell.ch, c.ch) << "column " << c.column;
    EXPECT_EQ(cell.fg, c.fg) << "column " << c.column;
    EXPECT_EQ(cell.bg, c.bg) << "column " << c.column;
    EXPECT_EQ(cell.blink, c.blink) << "column " << c.column;
  }
  // The escape gives row before column, the harness column before row: ESC[5;10H is At(10, 5).
  EXPECT_EQ(t.At(10, 5).ch, 0xB3) << t.Dump();
  EXPECT_EQ(t.Text(1, 1, 4), "YRDB");
  // A row nothing was written to still reads at full width, untrimmed.
  EXPECT_EQ(t.Row(2), std::string(80, ' '));
}

TEST(Harness, CursorAndWaitForText) {
  Terminal t;
  // The closing read keeps the shell alive until Enter, so Running() can be checked in between.
  StartShell(t, "printf '\\033[12;29HScanning'; read x");
  ASSERT_TRUE(t.WaitForText(29, 12, "Scanning")) << t.Dump();
  EXPECT_TRUE(t.WaitForAnywhere("Scann"));
  // Eight letters from column 29 fill columns 29 to 36, which leaves the cursor on 37.
  EXPECT_EQ(t.CursorColumn(), 37);
  EXPECT_EQ(t.CursorRow(), 12);
  EXPECT_FALSE(t.WaitForText(1, 1, "never", 50));
  EXPECT_TRUE(t.Running());
  t.Press(Key::Enter);
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_FALSE(t.Running());
}

TEST(Harness, KeysFollowTheProgramsCursorKeyMode) {
  // The program asks for application cursor keys; Up then arrives as ESC O A.
  Terminal t;
  // Raw mode delivers each byte at once and unchanged: Enter stays 0d and Ctrl-C is 03 instead of
  // a signal. "ready" follows the mode switch, so a key pressed after seeing it is encoded in the
  // new mode.
  StartShell(t,
             "stty raw -echo; printf '\\033[?1hready'; "
             "k=$(dd bs=1 count=3 2>/dev/null | od -An -tx1 | tr -d ' '); "
             "printf '\\033[?1l\\033[2;1H%s' \"$k\"; "
             "k=$(dd bs=1 count=3 2>/dev/null | od -An -tx1 | tr -d ' '); "
             "printf '\\033[3;1H%s' \"$k\"; "
             "k=$(dd bs=1 count=4 2>/dev/null | od -An -tx1 | tr -d ' '); "
             "printf '\\033[4;1H%s' \"$k\"; stty sane");
  ASSERT_TRUE(t.WaitForText(1, 1, "ready")) << t.Dump();
  t.Press(Key::Up);
  ASSERT_TRUE(t.WaitForText(1, 2, "1b4f41")) << t.Dump();
  t.Press(Key::Up);
  // The script resets the mode before it prints the first result, so waiting for that result
  // ensures the second Up is sent as ESC [ A.
  ASSERT_TRUE(t.WaitForText(1, 3, "1b5b41")) << t.Dump();
  // Four keys of one byte each satisfy the last dd, which reads exactly four.
  t.Press(Key::Enter);
  t.Press(Key::Esc);
  t.Press(Key::Backspace);
  t.Press(Key::CtrlC);
  ASSERT_TRUE(t.WaitForText(1, 4, "0d1b7f03")) << t.Dump();
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(Harness, FunctionKeyAndTerminalQueryAnswered) {
  Terminal t;
  // F9 as xterm sends it; then a cursor position report asked of the terminal.
  StartShell(t,
             "stty raw -echo; printf 'go'; "
             "k=$(dd bs=1 count=5 2>/dev/null | od -An -tx1 | tr -d ' '); "
             "printf '\\033[7;3H\\033[6n'; "
             "r=$(dd bs=1 count=6 2>/dev/null | od -An -c | tr -d ' '); "
             "printf '\\033[2;1H%s %s' \"$k\" \"$r\"; stty sane");
  ASSERT_TRUE(t.WaitForText(1, 1, "go")) << t.Dump();
  t.Press(Key::F9);
  ASSERT_TRUE(t.WaitForAnywhere("1b5b32307e")) << t.Dump();
  // od -c shows ESC as octal 033. The reply carries row 7 and column 3, where the script had just
  // put the cursor, and no key press supplies it.
  EXPECT_NE(t.Row(2).find("033[7;3R"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(Harness, ResizeReachesTheChild) {
  Terminal t;
  // The trap is set before "waiting" appears, so the resize cannot come too early. The shell runs
  // a trap only between commands, hence the short sleeps.
  StartShell(t,
             "trap 'stty size; exit 0' WINCH; printf 'waiting\\n'; while :; do sleep 0.05; done");
  ASSERT_TRUE(t.WaitForText(1, 1, "waiting")) << t.Dump();
  t.Resize(100, 30);
  // stty size prints rows before columns.
  ASSERT_TRUE(t.WaitForAnywhere("30 100")) << t.Dump();
  EXPECT_EQ(t.Row(1).size(), 100u);
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(Harness, ExitCodesAndSignals) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
  // Death by a signal is reported as 128 plus its number, as shells do: SIGTERM gives 143.
  for (const Case& c : cases) {
    Terminal t;
    StartShell(t, c.line);
    EXPECT_EQ(t.WaitExit(), c.code) << c.line;
  }
  Terminal t;
  StartShell(t, "sleep 30");
  t.Signal(SIGKILL);
  EXPECT_EQ(t.WaitExit(), 128 + SIGKILL);
}

TEST(Harness, FinalOutputKeptAfterExit) {
  Terminal t;
  // Leaving the alternate screen brings back the main one, and the message written there last must
  // survive the exit.
  StartShell(t,
             "printf '\\033[?1049h\\033[2J\\033[Hinside'; printf '\\033[?1049l\\033[HRuntime error "
             "3 at X'; exit 3");
  EXPECT_EQ(t.WaitExit(), 3);
  EXPECT_EQ(t.Text(1, 1, 20), "Runtime error 3 at X") << t.Dump();
}

TEST(Harness, DestructorKillsAndReapsTheChild) {
  int pid;
  {
    Terminal t;
    // exec makes the sleep itself the child, so Pid() names the process that would otherwise
    // linger.
    StartShell(t, "exec sleep 30");
    pid = t.Pid();
    ASSERT_GT(pid, 0);
  }
  errno = 0;
  // Signal 0 only probes. A killed but unreaped child would still answer, so ESRCH proves both
  // steps.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Harness, EnvironmentDropsDrivesAndComspec) {
  setenv("BKD_DRIVES", "C=/nowhere", 1);
  setenv("COMSPEC", "/nowhere/COMMAND.COM", 1);
  std::string out;
  // An entry with "=" sets a variable; the bare name HOME removes it.
  int code =
      harness::RunCommand({"/bin/sh", "-c", "echo \"[$BKD_DRIVES][$COMSPEC][$EXTRA][$HOME]\""}, "/",
                          &out, {"EXTRA=yes", "HOME"});
  unsetenv("BKD_DRIVES");
  unsetenv("COMSPEC");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "[][][yes][]\n");

  Terminal t;
  StartShell(t, "printf '%s' \"$TERM\"");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.Text(1, 1, 14), "xterm-256color");
}

TEST(Harness, RunCommandCollectsOutputAndCode) {
  std::string out;
  harness::TempDrive drive;
  int code =
      harness::RunCommand({"/bin/sh", "-c", "pwd; echo err >&2; exit 4"}, drive.Path(), &out);
  EXPECT_EQ(code, 4);
  EXPECT_NE(out.find(drive.Path()), std::string::npos) << out;
  EXPECT_NE(out.find("err"), std::string::npos) << out;
  // 127 is also the shell's code for a command not found.
  EXPECT_EQ(harness::RunCommand({"/no/such/program"}, "/", &out), 127);
}

TEST(Harness, TempDriveMakesFilesAndRemovesItself) {
  std::string path;
  {
    harness::TempDrive drive;
    path = drive.Path();
    drive.MakeDir("UTIL/ZIP");
    drive.MakeFile("DOCS/READ.ME", "hello");
    drive.MakeFileOfSize("BIG.DAT", 5000);
    EXPECT_TRUE(drive.Exists("UTIL/ZIP"));
    EXPECT_EQ(drive.ReadFile("DOCS/READ.ME"), "hello");
    EXPECT_EQ(drive.ReadFile("BIG.DAT").size(), 5000u);
    EXPECT_FALSE(drive.Exists("NONE"));
    EXPECT_EQ(drive.DrivesEnv(), "BKD_DRIVES=C=" + path);
    EXPECT_EQ(drive.DrivesEnv('D', "E=/tmp"), "BKD_DRIVES=D=" + path + ",E=/tmp");
    // Without write permission on UTIL an ordinary user cannot delete UTIL/ZIP, so the clean-up
    // must cope with that.
    harness::RunCommand({"/bin/chmod", "0500", path + "/UTIL"}, "/");
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(Harness, WaitForSeenCatchesAStateReplacedAtOnce) {
  Terminal t;
  StartShell(t, "printf '\\033[12;29HScanning Directories\\033[2J\\033[Hdone'; read x");
  // The text is wiped within the same printf, so looking only at the settled screen could miss it.
  ASSERT_TRUE(t.WaitForSeen([&] { return t.Text(29, 12, 20) == "Scanning Directories"; }))
      << t.Dump();
  ASSERT_TRUE(t.WaitForText(1, 1, "done")) << t.Dump();
  EXPECT_EQ(t.Text(29, 12, 20), std::string(20, ' '));
  // A state that passed before the call does not count.
  EXPECT_FALSE(t.WaitForSeen([&] { return t.Text(29, 12, 8) == "Scanning"; }, 50));
}
