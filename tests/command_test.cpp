// COMMAND.COM: the line parser as a table, then the real interpreter run on
// temporary drives: internal commands, redirection, program search, batch
// files, and names that a host shell would act on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/command_program.h"
#include "tests/harness/harness.h"
#include "tools/command/command_line.h"

namespace {

using command::CommandLine;
using command::ParseCommandLine;
using commandtest::CommandProgram;
using commandtest::Plain;

// Checks the DOS command interpreter at two levels. The TEST cases call the command library's
// functions directly, mostly with rows of a table; the TEST_F cases run COMMAND.COM through the
// CommandProgram fixture and compare its output, its exit code and the files it leaves. Within one
// TEST_F the drive persists between runs, but each run starts the interpreter anew in the drive's
// root, so files carry over while a changed directory does not. Output is expected with LF because
// the fixture strips CR, whereas content read back from a file keeps its CR LF. The final test
// compares the documentation with a list of words instead.
std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  // The separator depends on the text gathered so far, so an empty argument at the end still
  // shows: {"xy zw", ""} becomes "xy zw|".
  for (const std::string& a : args) out += (out.empty() ? "" : "|") + a;
  return out;
}

// One input line and what ParseCommandLine must make of it. The rows are initialised by position,
// and neighbouring fields share a type, so swapping two fields would still compile and silently
// change what the rows mean.
struct ParseCase {
  const char* line;
  const char* name;
  // The text after the name with redirections taken out, but with quotes and inner runs of blanks
  // kept: "pkzip  -ex   A.ZIP @files.$$$" leaves "-ex   A.ZIP @files.$$$", while args holds the
  // same text split and unquoted.
  const char* tail;
  const char* args;  // joined with '|'
  const char* input;
  const char* output;
  // Tells ">>" from ">": "echo hi>>log.txt" gives output "log.txt" with append true, and a single
  // ">" leaves it false.
  bool append;
  // Set by a leading "@", which is then not part of the name: "@echo off" gives the name "echo"
  // and quiet true.
  bool quiet;
  // Empty for a line that parses. A redirection without a file name, as in "echo >", fills it, and
  // the name found before the error is still reported.
  const char* error;
};

// Punctuation glued to an internal command is split off, so "cd.." gives "cd" with tail ".." and
// "dir/w" gives "dir" with "/w". Quotes prevent that: "\"cd..\"" is one name. A "|" is ordinary
// text at this stage, because dividing a pipeline is the job of SplitPipeline.
const ParseCase ParseCases[] = {
    {"del files.$$$", "del", "files.$$$", "files.$$$", "", "", false, false, ""},
    {"  ver  ", "ver", "", "", "", "", false, false, ""},
    {" ver", "ver", "", "", "", "", false, false, ""},
    {"C:\\UTIL\\pkunzip -v SAVE.ZIP >unzip.lst", "C:\\UTIL\\pkunzip", "-v SAVE.ZIP", "-v|SAVE.ZIP",
     "", "unzip.lst", false, false, ""},
    {"echo hi>>log.txt", "echo", "hi", "hi", "", "log.txt", true, false, ""},
    {"sort < in.txt > out.txt", "sort", "", "", "in.txt", "out.txt", false, false, ""},
    {"del x>y", "del", "x", "x", "", "y", false, false, ""},
    {"del a;b$(x).zip", "del", "a;b$(x).zip", "a;b$(x).zip", "", "", false, false, ""},
    {"echo `rm -rf /` | $HOME && \"q\"", "echo", "`rm -rf /` | $HOME && \"q\"",
     "`rm|-rf|/`|||$HOME|&&|q", "", "", false, false, ""},
    // A word holding a blank travels in double quotes: one word, the quotes
    // taken away from it and kept in the tail; no redirection inside them.
    {"\"C:\\MY TOOLS\\pkunzip\" -v \"Old Backup.zip\" >unzip.lst", "C:\\MY TOOLS\\pkunzip",
     "-v \"Old Backup.zip\"", "-v|Old Backup.zip", "", "unzip.lst", false, false, ""},
    {"echo \"a > b\" <\"my in.txt\"", "echo", "\"a > b\"", "a > b", "my in.txt", "", false, false,
     ""},
    {"del x\"y z\"w \"\"", "del", "x\"y z\"w \"\"", "xy zw|", "", "", false, false, ""},
    {"\"cd..\"", "cd..", "", "", "", "", false, false, ""},
    {"pkzip  -ex   A.ZIP @files.$$$", "pkzip", "-ex   A.ZIP @files.$$$", "-ex|A.ZIP|@files.$$$", "",
     "", false, false, ""},
    {"cd..", "cd", "..", "..", "", "", false, false, ""},
    {"cd\\", "cd", "\\", "\\", "", "", false, false, ""},
    {"echo.", "echo", ".", ".", "", "", false, false, ""},
    {"dir/w", "dir", "/w", "/w", "", "", false, false, ""},
    {"pkzip.exe -v", "pkzip.exe", "-v", "-v", "", "", false, false, ""},
    {"@echo off", "echo", "off", "off", "", "", false, true, ""},
    {"a\tb  c", "a", "b  c", "b|c", "", "", false, false, ""},
    {"echo >", "echo", "", "", "", "", false, false, "Syntax error"},
    {"type<in.txt", "type", "", "", "in.txt", "", false, false, ""},
    {"", "", "", "", "", "", false, false, ""},
};

TEST(CommandLineParser, TakesLinesApart) {
  for (const ParseCase& c : ParseCases) {
    SCOPED_TRACE(c.line);
    CommandLine cl = ParseCommandLine(c.line);
    EXPECT_EQ(cl.name, c.name);
    EXPECT_EQ(cl.tail, c.tail);
    // Joining lets a row hold its arguments as one string. Three bars in a row, as in the
    // backquote row, are a separator, the argument "|" itself and another separator.
    EXPECT_EQ(JoinArgs(cl.args), c.args);
    EXPECT_EQ(cl.input, c.input);
    EXPECT_EQ(cl.output, c.output);
    EXPECT_EQ(cl.append, c.append);
    EXPECT_EQ(cl.quiet, c.quiet);
    EXPECT_EQ(cl.error, c.error);
  }
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Letter case is ignored, and the name is divided at its last dot. That is why "?.*" refuses
// "x.tar.gz": the part before the last dot is "x.tar", five characters against a single "?".
const MatchCase MatchCases[] = {
    {"*.*", "anything", true},
    {"*.*", "a.b.c", true},
    {"*", "x.txt", false},
    {"*.", "README", true},
    {"*.", "read.me", false},
    {"*.TXT", "notes.txt", true},
    {"*.txt", "notes.txt.bak", false},
    {"?.c", "a.c", true},
    {"?.c", "ab.c", false},
    {"files.$$$", "FILES.$$$", true},
    {"files.$$$", "files.$$", false},
    {"A*Z.ZIP", "abcz.zip", true},
    {"a;b$(x).zip", "a;b$(x).zip", true},
    // Many stars against a long name: matched in one pass, not by trying
    // every split of the name.
    {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
    {"a*?c", "abc", true},
    {"a*?c", "ac", false},
    {"**x", "x", true},
    // The rules every program shares: '?' may match nothing at the end of
    // its part, a pattern without a dot takes only names without one.
    {"A?.TXT", "a.txt", true},
    {"?.*", "x.tar.gz", false},
    {"READ*", "README.TXT", false},
    {"READ*", "README", true},
    {"*", "noext", true},
};

TEST(CommandLineParser, MatchesDosWildcards) {
  for (const MatchCase& c : MatchCases) {
    // Many rows share a pattern or a name, so both go into the trace to tell which pair failed.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(command::DosPatternMatches(c.pattern, c.name), c.matches);
  }
}

struct RenameCase {
  const char* name;
  const char* mask;
  const char* result;
};

// The mask works on the base and the extension apart, divided at the last dot, so "*.doc" turns
// "long.name.txt" into "long.name.doc". A "?" keeps the character at its own position: "x?z.*" on
// "abc.txt" gives x, then b, then z. The mask "*." drops the extension together with its dot.
const RenameCase RenameCases[] = {
    {"a.txt", "*.bak", "a.bak"},
    {"report.txt", "b.txt", "b.txt"},
    {"abc.txt", "x?z.*", "xbz.txt"},
    {"noext", "*.old", "noext.old"},
    {"a.txt", "*.", "a"},
    {"long.name.txt", "*.doc", "long.name.doc"},
};

TEST(CommandLineParser, AppliesRenameMasks) {
  for (const RenameCase& c : RenameCases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.mask);
    EXPECT_EQ(command::ApplyRenameMask(c.name, c.mask), c.result);
  }
}

TEST(CommandLineParser, SubstitutesBatchParameters) {
  // Stands in for the environment. An unknown name yields an empty string, so "%NOPE%" vanishes
  // from "echo %NOPE%." and leaves "echo ."; the lone "%" in "echo 50%" encloses no name and stays
  // as it is.
  auto env = [](const std::string& name) {
    return name == "HOME" ? std::string("C:\\HOME") : std::string();
  };
  // Index 0 is what %0 gives, the name of the batch file. %3 lies past the end and becomes
  // nothing, but the blank before it remains, hence the trailing blank in "echo one two ".
  std::vector<std::string> params = {"RUN", "one", "two"};
  struct {
    const char* line;
    const char* result;
  } cases[] = {
      {"echo %1 %2 %3", "echo one two "}, {"echo %0", "echo RUN"},    {"echo 100%%", "echo 100%"},
      {"cd %HOME%\\x", "cd C:\\HOME\\x"}, {"echo %NOPE%.", "echo ."}, {"echo 50%", "echo 50%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command::SubstituteBatchParameters(c.line, params, env), c.result) << c.line;
}

// ---- The real interpreter ----------------------------------------------------

TEST_F(CommandProgram, VerPrintsItsVersionLine) {
  std::string out;
  EXPECT_EQ(RunLine(" ver", &out), 0);
  EXPECT_EQ(out, "\nBrackenday COMMAND Version 5.00\n\n");
}

TEST_F(CommandProgram, PathWithoutEntriesIsNoPath) {
  // An empty PATH and an entry without "=" are both tried. The fixture's Run uses the second form
  // for a variable that is to be absent.
  for (const char* env : {"PATH=", "PATH"}) {
    std::string out;
    EXPECT_EQ(RunLine("path", &out, {env}), 0);
    EXPECT_EQ(out, "No Path\n") << env;
  }
}

TEST_F(CommandProgram, PathIsShownInDosForm) {
  drive.MakeDir("BIN");
  drive.MakeDir("Tools/Zip");
  std::string out;
  // Host folders below the drive's root must come out as C: paths, with ";" in place of ":".
  // /usr/bin lies on no DOS drive here and is shown unchanged.
  RunLine("path", &out, {"PATH=" + drive.Path() + "/BIN:" + drive.Path() + "/Tools/Zip:/usr/bin"});
  EXPECT_EQ(out, "PATH=C:\\BIN;C:\\Tools\\Zip;/usr/bin\n");
}

TEST_F(CommandProgram, PathIntoAFileIsOneDosLine) {
  std::string out;
  RunLine("path >path.cfg", &out, {"PATH=" + drive.Path()});
  // The line went to the file, so nothing may reach the output. The file is read without the
  // fixture's CR removal and therefore shows the real CR LF line end.
  EXPECT_EQ(out, "");
  EXPECT_EQ(drive.ReadFile("path.cfg"), "PATH=C:\\\r\n");
}

TEST_F(CommandProgram, DelDeletesExactlyTheNamedFile) {
  // The neighbours differ from the target in one respect each: the extension, the base name, a
  // missing extension, or one "$" fewer. A host shell would also replace "$$" with its process id,
  // so a deletion of exactly files.$$$ shows that the name arrived unexpanded.
  for (const char* name : {"files.$$$", "files.txt", "other.$$$", "FILES", "files.$$"})
    drive.MakeFile(name, "x");
  std::string out;
  EXPECT_EQ(RunLine("del files.$$$", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(drive.Exists("files.$$$"));
  for (const char* name : {"files.txt", "other.$$$", "FILES", "files.$$"})
    EXPECT_TRUE(drive.Exists(name)) << name;
}

TEST_F(CommandProgram, DelMatchesIgnoringCaseAndWildcards) {
  drive.MakeFile("Unzip.LST");
  drive.MakeFile("a.tmp");
  drive.MakeFile("B.TMP");
  drive.MakeFile("c.txt");
  std::string out;
  // The typed name and the name on disk differ in case. The checks use the spelling on disk, since
  // that is the file that has to go.
  RunLine("del unzip.lst", &out);
  EXPECT_FALSE(drive.Exists("Unzip.LST"));
  RunLine("del *.tmp", &out);
  EXPECT_FALSE(drive.Exists("a.tmp"));
  EXPECT_FALSE(drive.Exists("B.TMP"));
  EXPECT_TRUE(drive.Exists("c.txt"));
}

TEST_F(CommandProgram, DelOfAMissingFileSaysFileNotFound) {
  std::string out;
  RunLine("del nothere.txt", &out);
  EXPECT_EQ(out, "File not found\n");
  // A pattern that matches nothing gets the same message as a missing plain name.
  RunLine("del *.zzz", &out);
  EXPECT_EQ(out, "File not found\n");
}

TEST_F(CommandProgram, NamesAHostShellWouldActOnAreTakenLiterally) {
  // '|' is a pipe, as on DOS; in double quotes it is part of the name.
  const char* names[] = {
      "a;b$(x).zip", "$(touch${IFS}pwned)",   "x&&touch${IFS}pwned", "`touch${IFS}pwned`",
      "q'x'.txt",    "\"a|touch${IFS}pwned\""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The line is given the name as typed, quotes included, while the disk holds it without them.
    // Blanks would split the argument, so the names use ${IFS}, which a host shell would expand to
    // a blank; a file "pwned" in the root would then show that one had run the text.
    std::string file = command::Unquoted(name);
    drive.MakeFile(file, "data");
    drive.MakeFile("keep.txt", "keep");
    std::string out;
    RunLine(std::string("del ") + name, &out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(drive.Exists(file));
    // Guards against a deletion that reaches further than the one name given.
    EXPECT_TRUE(drive.Exists("keep.txt"));
    EXPECT_FALSE(drive.Exists("pwned"));
  }
  // Unquoted, the pipe's second side is a command of that name: none.
  drive.MakeFile("a|touch${IFS}pwned", "data");
  std::string out;
  RunLine("del a|touch${IFS}pwned", &out);
  EXPECT_EQ(out, "Bad command or file name\n");
  // The file carries the bar in its own name. It must survive, because the unquoted line is a
  // pipeline and does not name this file.
  EXPECT_TRUE(drive.Exists("a|touch${IFS}pwned"));
  EXPECT_FALSE(drive.Exists("pwned"));
}

TEST(CommandLineParser, SplitsPipelinesOutsideQuotes) {
  struct {
    const char* line;
    // The sides keep their blanks, so "dir | more" gives "dir " and " more". An empty list marks a
    // line with an empty side: at the start, at the end, or between the two bars of "a || b".
    std::vector<std::string> commands;
  } cases[] = {
      {"dir", {"dir"}},
      {"dir | more", {"dir ", " more"}},
      {"type a|sort /r|find \"x\"", {"type a", "sort /r", "find \"x\""}},
      {"echo \"a|b\" | more", {"echo \"a|b\" ", " more"}},
      {"dir |", {}},
      {"| more", {}},
      {"a || b", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(command::SplitPipeline(c.line), c.commands) << c.line;
}

TEST_F(CommandProgram, AngleBracketsRedirectAndNeverReachAShell) {
  drive.MakeFile("x>y", "stays");
  drive.MakeFile("x", "goes");
  std::string out;
  // Read as "del x" with its output sent to y, not as the name "x>y", which is a legal file name
  // on the host. Since del prints nothing on success, y is created but stays empty.
  RunLine("del x>y", &out);
  EXPECT_TRUE(drive.Exists("x>y"));
  EXPECT_FALSE(drive.Exists("x"));
  EXPECT_TRUE(drive.Exists("y"));
  EXPECT_EQ(drive.ReadFile("y"), "");
}

TEST_F(CommandProgram, ProgramsGetTheTailWholeAndSplitAtBlanks) {
  drive.MakeDir("BIN");
  // The script reports both ways a program receives its arguments. The variable keeps the three
  // blanks inside "-a   b;c" but not those after the name, while the positional parameters hold
  // two words. The ";" does not end the command.
  MakeScript("BIN/Tool.Exe", "echo \"tail=[$BKD_COMMAND_TAIL] argc=$# 1=$1 2=$2\"");
  std::string out;
  EXPECT_EQ(RunLine("tool  -a   b;c", &out, {"PATH=" + drive.Path() + "/BIN"}), 0);
  EXPECT_EQ(out, "tail=[-a   b;c] argc=2 1=-a 2=b;c\n");
}

TEST_F(CommandProgram, SearchTakesComBeforeExeBeforeBatBeforeHostName) {
  drive.MakeDir("BIN");
  // Every candidate prints its own kind, so the output tells which was chosen. The .COM file is
  // missing at first, to let .EXE win over .BAT and the bare host name.
  MakeScript("BIN/X.EXE", "echo exe");
  MakeScript("BIN/x", "echo host");
  drive.MakeFile("BIN/X.BAT", "@echo bat\r\n");
  std::string path = "PATH=" + drive.Path() + "/BIN";
  std::string out;
  RunLine("x", &out, {path});
  EXPECT_EQ(out, "exe\n");
  MakeScript("BIN/x.com", "echo com");
  RunLine("x", &out, {path});
  EXPECT_EQ(out, "com\n");
  // The current directory comes before the search path.
  MakeScript("X.EXE", "echo here");
  // The place counts before the extension: X.EXE in the current directory wins although x.com, the
  // stronger extension, waits in BIN.
  RunLine("x", &out, {path});
  EXPECT_EQ(out, "here\n");
  // A name with a path is taken as it stands.
  RunLine("BIN\\x", &out, {path});
  EXPECT_EQ(out, "com\n");
}

TEST_F(CommandProgram, ADosProgramLaterOnThePathComesBeforeAHostProgram) {
  // As after the installer: a host "zip" early on the path, ZIP.BAT at its end.
  drive.MakeDir("HOSTBIN");
  drive.MakeDir("TOOLS");
  MakeScript("HOSTBIN/zip", "echo host zip");
  drive.MakeFile("TOOLS/ZIP.BAT", "@echo off\r\necho batch zip\r\n");
  // The host folder stands first, so a search that tried every kind of name in one folder before
  // going to the next would find the host zip. DOS names have to be looked for along the whole
  // path first.
  std::string path = "PATH=" + drive.Path() + "/HOSTBIN:" + drive.Path() + "/TOOLS";
  std::string out;
  RunLine("zip", &out, {path});
  EXPECT_EQ(out, "batch zip\n");
  // With no DOS program of the name anywhere, the host program is found.
  std::remove((drive.Path() + "/TOOLS/ZIP.BAT").c_str());
  RunLine("zip", &out, {path});
  EXPECT_EQ(out, "host zip\n");
}

TEST_F(CommandProgram, HostProgramsAreFoundOnThePath) {
  drive.MakeFile("seen.txt");
  std::string out;
  EXPECT_EQ(RunLine("ls", &out), 0);
  EXPECT_EQ(out, "seen.txt\n");
}

TEST_F(CommandProgram, MissingProgramIsABadCommand) {
  std::string out;
  // Just failure is required here; the exact exit code is left open.
  EXPECT_NE(RunLine("nosuchprogram arg", &out), 0);
  EXPECT_EQ(out, "Bad command or file name\n");
}

TEST_F(CommandProgram, ExitCodeIsTheLastProgramsOrZero) {
  MakeScript("FAIL.EXE", "exit 3");
  std::string out;
  // The program's own code must come through /C unchanged, whereas the internal echo below ends
  // with 0.
  EXPECT_EQ(RunLine("fail", &out), 3);
  EXPECT_EQ(RunLine("echo fine", &out), 0);
}

TEST_F(CommandProgram, RedirectionWorksForProgramsToo) {
  // tr without file arguments reads its standard input and writes its standard output, so one run
  // shows both redirections at work.
  MakeScript("UPPER.EXE", "tr a-z A-Z");
  drive.MakeFile("in.txt", "quiet words\n");
  std::string out;
  RunLine("upper <in.txt >out.txt", &out);
  EXPECT_EQ(drive.ReadFile("out.txt"), "QUIET WORDS\n");
  RunLine("echo more>>out.txt", &out);
  // The program's bytes are stored untouched with their LF, while the interpreter's own echo ends
  // its line with CR LF. The earlier text is still there, which shows that ">>" appended.
  EXPECT_EQ(drive.ReadFile("out.txt"), "QUIET WORDS\nmore\r\n");
}

TEST_F(CommandProgram, BatchFilesRunLineByLine) {
  drive.MakeDir("SUB");
  // The cd must hold for the lines after it: the bare cd prints C:\SUB, and "..\RUN.BAT" is
  // resolved from there. The interpreter also has to keep reading RUN.BAT after leaving the folder
  // it was started from, and goto must pass over the "skipped" line.
  drive.MakeFile("RUN.BAT",
                 "@echo off\r\necho start %1\r\ncd SUB\r\ncd\r\nif exist ..\\RUN.BAT echo found\r\n"
                 "goto end\r\necho skipped\r\n:end\r\necho done\r\n");
  std::string out;
  EXPECT_EQ(RunLine("run first", &out), 0);
  EXPECT_EQ(out, "start first\nC:\\SUB\nfound\ndone\n");
}

TEST_F(CommandProgram, ZipBatchStartsTheProgramFromAnotherDrive) {
  harness::TempDrive other;
  other.MakeDir("PROG");
  std::string bkd = other.Path() + "/PROG/bkd";
  other.MakeFile("PROG/bkd", "#!/bin/sh\necho started in $(pwd)\n");
  chmod(bkd.c_str(), 0755);
  // No line consists of "D:" alone, so "cd D:\PROG" has to move the interpreter to the other drive
  // for bkd to be found and to print that folder. The cls must add nothing to the output, which is
  // compared as a whole.
  drive.MakeFile("zip.bat", "@echo off\r\ncls\r\ncd D:\\PROG\r\nbkd\r\n\r\n");
  std::vector<std::string> argv = {harness::DistDir() + "/COMMAND.COM", "/C", "zip"};
  std::string out;
  // The harness is called directly because the fixture's RunLine describes drive C alone, and this
  // test needs D as well.
  harness::RunCommand(argv, drive.Path(), &out, {drive.DrivesEnv('C', "D=" + other.Path())});
  EXPECT_EQ(Plain(out), "started in " + other.Path() + "/PROG\n");
}

TEST_F(CommandProgram, BatchLinesAreEchoedUntilEchoOff) {
  // The first line is shown with its prompt, "@" hides the second, and "echo off" is itself still
  // shown because echoing is on when it is read. The fourth line then runs unseen.
  drive.MakeFile("SHOW.BAT", "echo one\r\n@echo two\r\necho off\r\necho three\r\n");
  std::string out;
  RunLine("show", &out);
  // As on DOS, each line shown comes after an empty line, as at the prompt.
  EXPECT_EQ(out, "\nC:\\>echo one\none\ntwo\n\nC:\\>echo off\nthree\n");
}

TEST_F(CommandProgram, DirectoriesAreMadeChangedAndRemoved) {
  std::string out;
  RunLine("md NEW", &out);
  EXPECT_EQ(out, "");
  RunLine("md NEW", &out);
  EXPECT_EQ(out, "Unable to create directory\n");
  RunLine("cd nosuch", &out);
  EXPECT_EQ(out, "Invalid directory\n");
  // Putting a file into NEW is what makes the following rd refuse.
  drive.MakeFile("NEW/file.txt");
  RunLine("rd NEW", &out);
  EXPECT_EQ(out, "Invalid path, not directory,\nor directory not empty\n");
  drive.MakeDir("EMPTY");
  RunLine("rd empty", &out);
  EXPECT_FALSE(drive.Exists("EMPTY"));
}

TEST_F(CommandProgram, CdWithoutArgumentShowsTheCurrentDirectory) {
  drive.MakeDir("Work/Deep");
  std::string out;
  // Uses Run because RunLine has no folder parameter; the interpreter has to work out C:\Work\Deep
  // from the host folder it is started in.
  Run({"/C", "cd"}, &out, {}, "Work/Deep");
  EXPECT_EQ(out, "C:\\Work\\Deep\n");
}

TEST_F(CommandProgram, CopyRenameAndTypeWorkOnFiles) {
  drive.MakeFile("a.txt", "alpha\r\n");
  drive.MakeDir("DEST");
  std::string out;
  RunLine("copy a.txt b.txt", &out);
  EXPECT_EQ(out, "        1 file(s) copied\n");
  EXPECT_EQ(drive.ReadFile("b.txt"), "alpha\r\n");
  // These steps build on each other. b.txt comes from the copy above, so the wildcard takes two
  // files, and the renames below need b.txt and then c.txt to exist.
  RunLine("copy *.txt DEST", &out);
  EXPECT_TRUE(drive.Exists("DEST/a.txt"));
  EXPECT_TRUE(drive.Exists("DEST/b.txt"));
  RunLine("ren b.txt c.txt", &out);
  EXPECT_TRUE(drive.Exists("c.txt"));
  EXPECT_FALSE(drive.Exists("b.txt"));
  // a.txt is still present, so the rename must fail and not overwrite it.
  RunLine("ren c.txt a.txt", &out);
  EXPECT_EQ(out, "Duplicate file name or file not found\n");
  RunLine("type A.TXT", &out);
  EXPECT_EQ(out, "alpha\n");
  RunLine("type none.txt", &out);
  EXPECT_EQ(out, "File not found\n");
}

// copy joins files named with + (blanks around it or not), and wildcards
// into one file: as text unless /B, each source up to its first Ctrl-Z and
// one Ctrl-Z at the end. Without a target the first source takes the rest.
struct JoinCase {
  const char* line;
  // Each source that is found is listed, and the count is of files written, so joining three
  // sources still reports 1. A missing source is passed over if another one exists.
  const char* output;
  const char* file;     // the file that must hold...
  const char* content;  // ...this ("" when it must not exist)
};

TEST_F(CommandProgram, CopyJoinsFiles) {
  const std::string z("\x1a");
  // Where the target is also a source, its position matters. In "a.txt+b.txt a.txt" it comes first
  // and the rest is added to it; in "b.txt+a.txt a.txt" its content is already overwritten when
  // its turn comes, so a message is given and just b.txt's text remains.
  const JoinCase cases[] = {
      {"copy a.txt+b.txt c.txt", "a.txt\nb.txt\n        1 file(s) copied\n", "c.txt",
       "alpha\r\nbeta\r\n\x1a"},
      {"copy a.txt + b.txt c.txt", "a.txt\nb.txt\n        1 file(s) copied\n", "c.txt",
       "alpha\r\nbeta\r\n\x1a"},
      {"copy a.txt+ b.txt +stop.txt c.txt", "a.txt\nb.txt\nstop.txt\n        1 file(s) copied\n",
       "c.txt", "alpha\r\nbeta\r\nsto\x1a"},
      {"copy /b a.txt+stop.txt c.txt", "a.txt\nstop.txt\n        1 file(s) copied\n", "c.txt",
       "alpha\r\nsto\x1ap!"},
      {"copy a.txt+b.txt", "a.txt\nb.txt\n        1 file(s) copied\n", "a.txt",
       "alpha\r\nbeta\r\n\x1a"},
      {"copy a.txt+b.txt a.txt", "a.txt\nb.txt\n        1 file(s) copied\n", "a.txt",
       "alpha\r\nbeta\r\n\x1a"},
      {"copy stop.txt+a.txt", "stop.txt\na.txt\n        1 file(s) copied\n", "stop.txt",
       "stoalpha\r\n\x1a"},
      {"copy a.txt+none.txt c.txt", "a.txt\n        1 file(s) copied\n", "c.txt", "alpha\r\n\x1a"},
      {"copy none.txt+nope.txt c.txt", "File not found\n        0 file(s) copied\n", "c.txt", ""},
      {"copy b.txt+a.txt a.txt",
       "b.txt\nContent of destination lost before copy\n        1 file(s) copied\n", "a.txt",
       "beta\r\n\x1a"},
      {"copy *.txt all.dat", "a.txt\nb.txt\nstop.txt\n        1 file(s) copied\n", "all.dat",
       "alpha\r\nbeta\r\nsto\x1a"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts each row from the same three files. A c.txt left by an earlier row could otherwise
    // satisfy a later one, and a changed a.txt would alter the next result.
    for (const auto& e : std::filesystem::directory_iterator(drive.Path()))
      std::filesystem::remove_all(e.path());
    drive.MakeFile("a.txt", "alpha\r\n");
    drive.MakeFile("b.txt", "beta\r\n");
    drive.MakeFile("stop.txt", "sto" + z + "p!");
    std::string out;
    RunLine(c.line, &out);
    EXPECT_EQ(out, c.output);
    if (*c.content)
      EXPECT_EQ(drive.ReadFile(c.file), c.content);
    else
      EXPECT_FALSE(drive.Exists(c.file));
  }
}

TEST_F(CommandProgram, DirListsTheDirectory) {
  drive.MakeFile("one.txt", "12345");
  drive.MakeDir("SUB");
  drive.MakeFile(".hidden");
  std::string out;
  RunLine("dir", &out);
  // The full listing is checked by fragments, so its other text does not matter here. The /b form
  // below is compared whole, which also fixes the order of the names.
  EXPECT_NE(out.find(" Directory of C:\\\n"), std::string::npos) << out;
  EXPECT_NE(out.find("             5 one.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<DIR>          SUB\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(".hidden"), std::string::npos) << out;
  RunLine("dir /b", &out);
  EXPECT_EQ(out, "one.txt\nSUB\n");
}

TEST_F(CommandProgram, EchoAndSet) {
  std::string out;
  RunLine("echo", &out);
  EXPECT_EQ(out, "ECHO is on\n");
  RunLine("echo.", &out);
  EXPECT_EQ(out, "\n");
  // The second line can use the variable because a line's %NAME% is replaced when its turn comes,
  // after the set has run. The value keeps its inner blank.
  drive.MakeFile("GREET.BAT", "@set GREETING=hello there\r\n@echo %GREETING%\r\n");
  RunLine("set", &out);
  RunLine("greet", &out);
  EXPECT_EQ(out, "hello there\n");
}

TEST_F(CommandProgram, ArgumentsWithoutTheTailAreJoinedWithBlanks) {
  // Started by hand from a host shell: no BKD_COMMAND_TAIL.
  drive.MakeFile("gone.txt");
  std::string out;
  // Run names BKD_COMMAND_TAIL without a value, so the interpreter has to build the command from
  // its arguments.
  Run({"/C", "del", "gone.txt"}, &out);
  EXPECT_FALSE(drive.Exists("gone.txt"));
  // A tail that does not belong to these arguments is not used.
  drive.MakeFile("kept.txt");
  drive.MakeFile("other.txt");
  // The tail names kept.txt but the arguments name other.txt. The mismatch must make the
  // interpreter go by the arguments, so the file they name is the one deleted.
  Run({"/C", "del", "other.txt"}, &out, {"BKD_COMMAND_TAIL=/C del kept.txt"});
  EXPECT_TRUE(drive.Exists("kept.txt"));
  EXPECT_FALSE(drive.Exists("other.txt"));
}

TEST_F(CommandProgram, PromptsWithoutArgumentsUntilExit) {
  harness::Terminal term;
  term.Start(harness::DistDir() + "/COMMAND.COM", {}, {drive.DrivesEnv()}, drive.Path());
  ASSERT_TRUE(term.WaitForText(1, 1, "C:\\>")) << term.Dump();
  term.Type("ver\r");
  ASSERT_TRUE(term.WaitForAnywhere("Brackenday COMMAND Version 5.00")) << term.Dump();
  // Both lines are sent at once, so the second waits as typed input while the first runs. The
  // prompt then shows SUB as it is spelled on disk, not "sub" as typed.
  term.Type("md SUB\rcd sub\r");
  ASSERT_TRUE(term.WaitForAnywhere("C:\\SUB>")) << term.Dump();
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

// Every internal command is named by --help, the manual page and the
// README, and so are the switches and the batch words.
TEST(CommandDocs, HelpManualPageAndReadmeNameWhatItHas) {
  std::string help;
  // Stops here on failure, since an empty help text would make every word below report an error of
  // its own.
  ASSERT_EQ(harness::RunCommand({harness::DistDir() + "/COMMAND.COM", "--help"}, "/", &help), 0);
  // A file that cannot be opened gives an empty string, so the test then fails word by word and
  // does not stop here.
  auto read = [](const std::string& rel) {
    std::ifstream in(std::string(BKD_SOURCE_DIR) + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string man = read("docs/man/COMMAND.COM.1");
  const std::string readme = read("README.md");
  const char* words[] = {"call",   "cd",    "chdir", "cls",   "copy",       "date",
                         "del",    "dir",   "echo",  "erase", "exit",       "for",
                         "goto",   "if",    "md",    "mkdir", "path",       "pause",
                         "prompt", "rd",    "rem",   "ren",   "rename",     "rmdir",
                         "set",    "shift", "time",  "type",  "ver",        "vol",
                         "more",   "sort",  "find",  "NUL",   "CON",        "PRN",
                         "AUX",    "COM1",  "LPT1",  "/R",    "errorlevel", "Terminate batch job",
                         "/O"};
  for (const char* w : words) {
    // A word counts when no letter touches it, so "rd" is not found inside "word", while digits,
    // blanks and punctuation are valid borders. Case matters. The inner replacement puts a
    // backslash before "/" or "+", because a bare "+" would act as a repeat sign in the pattern.
    std::regex word(std::string("(^|[^A-Za-z])") +
                    std::regex_replace(w, std::regex("[/+]"), "\\$&") + "([^A-Za-z]|$)");
    EXPECT_TRUE(std::regex_search(help, word)) << "--help lacks " << w;
    EXPECT_TRUE(std::regex_search(man, word)) << "the manual page lacks " << w;
    EXPECT_TRUE(std::regex_search(readme, word)) << "the README lacks " << w;
  }
}

}  // namespace
