// --help, --version and unknown options of every program, run from a
// Linux shell; the DOS switches of the tools keep working beside them.
#include "base/standard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::RunCommand;
using harness::TempDrive;

struct Program {
  const char* file;   // in the installation directory
  const char* usage;  // how the usage line begins
};

constexpr Program Programs[] = {
    {"bkd", "Usage: bkd"},
    {"bkdinst", "Usage: bkdinst"},
    {"PKZIP.EXE", "Usage: PKZIP.EXE"},
    {"PKUNZIP.EXE", "Usage: PKUNZIP.EXE"},
    {"COMMAND.COM", "Usage: COMMAND.COM"},
};

std::string Dist(const char* file) {
  return harness::DistDir() + "/" + file;
}

// Runs the program with its standard error thrown away (the first text) or
// its standard output thrown away (the second), from a directory on no drive.
int RunShell(const std::string& script, const std::string& program, std::vector<std::string> args,
             std::string* out) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, "/", out);
}
int StdoutOf(const std::string& program, std::vector<std::string> args, std::string* out) {
  return RunShell("\"$0\" \"$@\" 2>/dev/null", program, std::move(args), out);
}
int StderrOf(const std::string& program, std::vector<std::string> args, std::string* out) {
  return RunShell("\"$0\" \"$@\" 2>&1 >/dev/null", program, std::move(args), out);
}

TEST(StandardOptions, HelpGoesToStandardOutputAndExitsZero) {
  for (const Program& p : Programs) {
    std::string out;
    EXPECT_EQ(StdoutOf(Dist(p.file), {"--help"}, &out), 0) << p.file;
    EXPECT_EQ(out.rfind(p.usage, 0), 0u) << p.file << ": " << out;
    EXPECT_NE(out.find("--version"), std::string::npos) << p.file << ": " << out;
  }
}

TEST(StandardOptions, VersionNamesProgramAndRelease) {
  for (const Program& p : Programs) {
    std::string out;
    EXPECT_EQ(StdoutOf(Dist(p.file), {"--version"}, &out), 0) << p.file;
    EXPECT_EQ(out, std::string(p.file) + " (Brackenday) " + BrackendayVersion + "\n");
  }
}

// One exit code for every wrong call of every program: an unknown long
// option, an unknown DOS switch of the three DOS programs, and any argument
// of the two that take none. The usage goes to standard error, nothing to
// standard output.
TEST(StandardOptions, EveryWrongCallGivesTheUsageOnStandardErrorAndExitThree) {
  struct Call {
    const char* file;
    std::vector<std::string> args;
    const char* said;  // what standard error names first
  };
  const Call calls[] = {
      {"bkd", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"bkdinst", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"PKZIP.EXE", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"PKUNZIP.EXE", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"COMMAND.COM", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"bkd", {"foo"}, "unexpected argument 'foo'"},
      {"bkdinst", {"foo"}, "unexpected argument 'foo'"},
      {"PKZIP.EXE", {"-q", "T.ZIP", "A.TXT"}, "unknown switch -q"},
      {"PKUNZIP.EXE", {"-q", "T.ZIP"}, "unknown switch -q"},
      {"COMMAND.COM", {"/X"}, "unknown switch or argument '/X'"},
      {"PKZIP.EXE", {}, "Usage: PKZIP.EXE"},
      {"PKUNZIP.EXE", {}, "Usage: PKUNZIP.EXE"},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(std::string(c.file) + (c.args.empty() ? "" : " " + c.args[0]));
    std::string err, out;
    EXPECT_EQ(StderrOf(Dist(c.file), c.args, &err), 3);
    EXPECT_EQ(StdoutOf(Dist(c.file), c.args, &out), 3);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    const Program* p = nullptr;
    for (const Program& q : Programs)
      if (std::string(q.file) == c.file) p = &q;
    ASSERT_NE(p, nullptr);
    EXPECT_NE(err.find(p->usage), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("Try '") + c.file + " --help'"), std::string::npos) << err;
  }
}

// The DOS programs' own help switches give the help as --help does.
TEST(StandardOptions, DosHelpSwitchesGiveTheHelpOnStandardOutput) {
  const std::pair<const char*, const char*> calls[] = {
      {"PKZIP.EXE", "-h"},   {"PKZIP.EXE", "-?"},   {"PKUNZIP.EXE", "-h"},
      {"PKUNZIP.EXE", "-?"}, {"COMMAND.COM", "/?"},
  };
  for (const auto& [file, help] : calls) {
    SCOPED_TRACE(std::string(file) + " " + help);
    std::string out, full, err;
    EXPECT_EQ(StdoutOf(Dist(file), {help}, &out), 0);
    EXPECT_EQ(StdoutOf(Dist(file), {"--help"}, &full), 0);
    EXPECT_EQ(out, full);
    EXPECT_EQ(StderrOf(Dist(file), {help}, &err), 0);
    EXPECT_EQ(err, "");
  }
}

TEST(StandardOptions, InterpreterKeepsItsDosSwitches) {
  std::string out;
  EXPECT_EQ(RunCommand({Dist("COMMAND.COM"), "/C", "echo", "--help"}, "/", &out), 0);
  EXPECT_NE(out.find("--help"), std::string::npos) << out;
  EXPECT_EQ(out.find("Usage"), std::string::npos) << out;
  EXPECT_EQ(RunCommand({Dist("COMMAND.COM"), "/c", "ver"}, "/", &out), 0);
  EXPECT_NE(out.find("COMMAND Version"), std::string::npos) << out;
}

TEST(StandardOptions, ArchiversKeepTheirDosSwitches) {
  TempDrive drive;
  drive.MakeFile("A.TXT", "some text some text some text\n");
  std::string out;
  ASSERT_EQ(RunCommand({Dist("PKZIP.EXE"), "-ex", "T.ZIP", "A.TXT"}, drive.Path(), &out), 0) << out;
  EXPECT_EQ(RunCommand({Dist("PKZIP.EXE"), "-v", "T.ZIP"}, drive.Path(), &out), 0) << out;
  EXPECT_NE(out.find("A.TXT"), std::string::npos) << out;
  EXPECT_EQ(RunCommand({Dist("PKUNZIP.EXE"), "-t", "T.ZIP"}, drive.Path(), &out), 0) << out;
  // An unknown DOS switch keeps its own answer.
  EXPECT_EQ(RunCommand({Dist("PKUNZIP.EXE"), "-q", "T.ZIP"}, drive.Path(), &out), 3) << out;
}

}  // namespace
