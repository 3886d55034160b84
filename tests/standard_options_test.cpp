// --help, --version and unknown options of every program, run from a
// Linux shell; the DOS switches of the tools keep working beside them.
#include "base/standard_options.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(StandardOptions, UnknownLongOptionGivesUsageAndExitTwo) {
  for (const Program& p : Programs) {
    std::string out;
    EXPECT_EQ(StderrOf(Dist(p.file), {"--frobnicate"}, &out), 2) << p.file;
    EXPECT_NE(out.find("unknown option '--frobnicate'"), std::string::npos)
        << p.file << ": " << out;
    EXPECT_NE(out.find(p.usage), std::string::npos) << p.file << ": " << out;
  }
}

// The front end and the installer take no arguments: any word is refused
// before the screen starts (standard input here is not a terminal, which
// would give exit code 1 instead).
TEST(StandardOptions, FrontEndAndInstallerRefuseAnyArgument) {
  for (const char* file : {"bkd", "bkdinst"}) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"foo"}, {"-x"}, {"/C"}, {"a", "b"}}) {
      std::string out;
      EXPECT_EQ(StderrOf(Dist(file), args, &out), 2) << file << " " << args[0];
      EXPECT_NE(out.find(std::string("Usage: ") + file), std::string::npos) << out;
    }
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
