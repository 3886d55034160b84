// COMMAND.COM's DOS devices: NUL, CON, PRN, AUX, COM1-COM4 and LPT1-LPT3
// in every directory and with any extension, in redirection, copy, type and
// if exist, and never a file on the disk; host files named like a device
// are no files to DOS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command_program.h"
#include "tests/harness/harness.h"

namespace {

using commandtest::CommandProgram;

struct DeviceCase {
  const char* line;
  const char* output;  // CR LF as LF
  const char* printed;
};

const DeviceCase DeviceCases[] = {
    {"copy a.txt NUL", "        1 file(s) copied\n", ""},
    {"copy a.txt SUB\\nul.txt", "        1 file(s) copied\n", ""},
    {"copy *.txt nul", "a.txt\n        1 file(s) copied\n", ""},
    {"echo gone>nul", "", ""},
    {"echo gone > C:\\SUB\\NUL.LST", "", ""},
    {"type NUL", "", ""},
    {"type nul.txt", "", ""},
    {"echo shown > CON", "shown\n", ""},
    {"echo shown > SUB\\con.txt", "shown\n", ""},
    {"type a.txt > con", "alpha\n", ""},
    {"copy a.txt CON", "alpha\n        1 file(s) copied\n", ""},
    {"echo printed >> PRN", "", "printed\r\n"},
    {"copy a.txt LPT1", "        1 file(s) copied\n", "alpha\r\n"},
    {"type a.txt > lpt2:", "", "alpha\r\n"},
    {"echo x > AUX", "Serial port AUX not available\n", ""},
    {"copy a.txt COM1", "Serial port COM1 not available\n        0 file(s) copied\n", ""},
    {"type com4.txt", "Serial port COM4 not available\n", ""},
    {"type prn", "Access denied\n", ""},
    {"if exist C:\\NUL echo yes", "yes\n", ""},
    {"if exist C:\\SUB\\NUL echo yes", "yes\n", ""},
    {"if exist sub\\nul echo yes", "yes\n", ""},
    {"if exist C:\\NOPE\\NUL echo yes", "", ""},
    {"if not exist C:\\NOPE\\NUL echo no", "no\n", ""},
    {"if exist a.txt\\NUL echo yes", "", ""},
    {"if exist con echo yes", "yes\n", ""},
    {"echo x > C:\\NOPE\\NUL", "File creation error\n", ""},
    {"del nul", "Access denied\n", ""},
    {"ren a.txt prn", "Duplicate file name or file not found\n", ""},
    {"md lpt3", "Unable to create directory\n", ""},
    {"copy con", "File cannot be copied onto itself\n        0 file(s) copied\n", ""},
    // Host files named like a device are never picked up by a pattern,
    // nor shown, nor acted on by their name.
    {"dir /b", "a.txt\nSUB\n", ""},
    {"del *.c", "File not found\n", ""},
    {"type aux.c", "Serial port AUX not available\n", ""},
    {"copy a.txt Con", "alpha\n        1 file(s) copied\n", ""},
};

TEST_F(CommandProgram, DevicesAreNeverFiles) {
  harness::TempDrive printer;  // the stand-in lp writes here, off the drive
  printer.MakeFile("bin/lp", "#!/bin/sh\ncat >> \"" + printer.Path() + "/printed\"\n");
  chmod((printer.Path() + "/bin/lp").c_str(), 0755);
  std::string path = "PATH=" + printer.Path() + "/bin:/usr/bin:/bin";
  drive.MakeFile("a.txt", "alpha\r\n");
  drive.MakeDir("SUB");
  drive.MakeFile("aux.c", "host file");
  drive.MakeFile("Con", "host file too");
  const std::string before = Listing();
  for (const DeviceCase& c : DeviceCases) {
    SCOPED_TRACE(c.line);
    std::remove((printer.Path() + "/printed").c_str());
    std::string out;
    RunLine(c.line, &out, {path});
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(Listing(), before);
    std::string printed = printer.Exists("printed") ? printer.ReadFile("printed") : "";
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(CommandProgram, APrinterWithoutLpIsAClearMessage) {
  drive.MakeFile("a.txt", "alpha\r\n");
  const std::string before = Listing();
  std::string out;
  RunLine("echo x > PRN", &out, {"PATH=/nonexistent"});
  EXPECT_EQ(out, "Printer not available (no lp program)\n");
  RunLine("copy a.txt lpt1", &out, {"PATH=/nonexistent"});
  EXPECT_EQ(out, "Printer not available (no lp program)\n        0 file(s) copied\n");
  EXPECT_EQ(Listing(), before);
}

TEST_F(CommandProgram, NulReadsAsEmptyAndCopiesAsAnEmptyFile) {
  std::string out;
  RunLine("copy nul empty.txt", &out);
  EXPECT_EQ(out, "        1 file(s) copied\n");
  EXPECT_EQ(drive.ReadFile("empty.txt"), "");
}

// copy con reads lines from the keyboard until Ctrl-Z and Enter; type con
// shows them again.
TEST_F(CommandProgram, CopyConReadsTheKeyboardUntilCtrlZ) {
  harness::Terminal term;
  StartPrompt(term);
  term.Type("copy con notes.txt\r");
  term.Type("first line\r");
  term.Type("caf\xc3\xa9\r");
  term.Type("last\x1a\r");
  ASSERT_TRUE(term.WaitForAnywhere("        1 file(s) copied")) << term.Dump();
  EXPECT_EQ(drive.ReadFile("notes.txt"), "first line\r\ncaf\x82\r\nlast");
  term.Type("type con\r");
  term.Type("echoed\r\x1a\r");
  // The line as typed, then as type shows it, then the prompt.
  auto count = [&](const std::string& text) {
    std::string screen = term.Dump();
    int n = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos;
         at = screen.find(text, at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(term.WaitFor([&] { return count("echoed") == 2 && count("C:\\>") == 3; }))
      << term.Dump();
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

// Ctrl-C stops a long type at once, as on DOS, where it used to end the
// interpreter.
TEST_F(CommandProgram, CtrlCStopsALongType) {
  const long long size = 256LL << 20;
  drive.MakeFileOfSize("big.txt", size);
  harness::Terminal term;
  term.Start(harness::DistDir() + "/COMMAND.COM", {"/C", "type", "big.txt"}, {drive.DrivesEnv()},
             drive.Path());
  ASSERT_TRUE(term.WaitFor([&] { return term.BytesRead() > 0; })) << term.Dump();
  term.Press(harness::Key::CtrlC);
  EXPECT_NE(term.WaitExit(60000), -1);
  EXPECT_LT(term.BytesRead(), static_cast<unsigned long long>(size / 4));
}

}  // namespace
