// Scratch files and redirections never write through something planted
// under their name: a symbolic link to a file outside the drive, a dangling
// link, a FIFO or a directory. COMMAND.COM's '>' and '>>' refuse it with
// "Access denied"; bkd's list files (files.$$$, unzip.lst) stop the job with
// the fatal report naming the file. The link's target stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/hostile_support.h"

namespace {

using namespace hostile;

constexpr const char* Secret = "the user's own file\n";

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---- COMMAND.COM's redirection ------------------------------------------------------

struct RedirectCase {
  const char* title;
  const char* line;  // the command line after "/C"
  void (*plant)(const harness::TempDrive& drive, const harness::TempDrive& outside);
  bool refused;
  const char* name;     // the file redirected into, below the drive root
  const char* content;  // what it holds afterwards when not refused
};

void LinkToSecret(const harness::TempDrive& drive, const harness::TempDrive& outside) {
  outside.MakeFile("secret.txt", Secret);
  ASSERT_EQ(symlink((outside.Path() + "/secret.txt").c_str(), (drive.Path() + "/OUT.TXT").c_str()),
            0);
}
void DanglingLink(const harness::TempDrive& drive, const harness::TempDrive& outside) {
  ASSERT_EQ(symlink((outside.Path() + "/made.txt").c_str(), (drive.Path() + "/OUT.TXT").c_str()),
            0);
}
void Fifo(const harness::TempDrive& drive, const harness::TempDrive&) {
  ASSERT_EQ(mkfifo((drive.Path() + "/OUT.TXT").c_str(), 0666), 0);
}
void Directory(const harness::TempDrive& drive, const harness::TempDrive&) {
  drive.MakeDir("OUT.TXT");
}
void RegularFile(const harness::TempDrive& drive, const harness::TempDrive&) {
  drive.MakeFile("OUT.TXT", "old\r\n");
}
void Nothing(const harness::TempDrive&, const harness::TempDrive&) {}

TEST(PlantedLinks, RedirectionWritesOnlyIntoARegularFile) {
  const RedirectCase cases[] = {
      {"a link to a file outside, >", "echo hi > OUT.TXT", LinkToSecret, true, "OUT.TXT", nullptr},
      {"a link to a file outside, >>", "echo hi >> OUT.TXT", LinkToSecret, true, "OUT.TXT",
       nullptr},
      {"a dangling link", "echo hi > OUT.TXT", DanglingLink, true, "OUT.TXT", nullptr},
      {"a FIFO without a reader", "echo hi > OUT.TXT", Fifo, true, "OUT.TXT", nullptr},
      {"a directory", "echo hi > OUT.TXT", Directory, true, "OUT.TXT", nullptr},
      {"a regular file, >", "echo hi > OUT.TXT", RegularFile, false, "OUT.TXT", "hi\r\n"},
      {"a regular file, >>", "echo hi >> OUT.TXT", RegularFile, false, "OUT.TXT", "old\r\nhi\r\n"},
      {"a new file", "echo hi > NEW.TXT", Nothing, false, "NEW.TXT", "hi\r\n"},
      {"the null device", "echo hi > NUL", Nothing, false, nullptr, nullptr},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDrive drive, outside;
    ASSERT_NO_FATAL_FAILURE(c.plant(drive, outside));
    harness::Terminal t;
    t.Start(harness::DistDir() + "/COMMAND.COM", {"/C", c.line}, {drive.DrivesEnv()}, drive.Path());
    ASSERT_EQ(t.WaitExit(), 0) << t.Dump();
    if (c.refused) {
      EXPECT_TRUE(t.WaitForAnywhere("Access denied", 2000)) << t.Dump();
      EXPECT_EQ(t.Dump().find("hi"), std::string::npos) << t.Dump();
    } else if (c.name) {
      EXPECT_EQ(drive.ReadFile(c.name), c.content);
    }
    if (c.plant == LinkToSecret) {
      EXPECT_EQ(outside.ReadFile("secret.txt"), Secret);
      EXPECT_TRUE(IsLink(drive.Path() + "/OUT.TXT"));
    }
    if (c.plant == DanglingLink) {
      EXPECT_FALSE(outside.Exists("made.txt"));
    }
  }
}

// del on a link removes the link, never the file it points to.
TEST(PlantedLinks, DelRemovesTheLinkNotItsTarget) {
  harness::TempDrive drive, outside;
  ASSERT_NO_FATAL_FAILURE(LinkToSecret(drive, outside));
  std::string out;
  ASSERT_EQ(harness::RunCommand({harness::DistDir() + "/COMMAND.COM", "/C", "del OUT.TXT"},
                                drive.Path(), &out, {drive.DrivesEnv()}),
            0)
      << out;
  EXPECT_FALSE(IsLink(drive.Path() + "/OUT.TXT"));
  EXPECT_EQ(outside.ReadFile("secret.txt"), Secret);
}

// ---- CreateTextFile -----------------------------------------------------------------

// CreateTextFile refuses, with access denied (5), anything under the name
// but a regular file; a regular file is emptied and written as before.
TEST(PlantedLinks, CreateTextFileWritesOnlyARegularFile) {
  harness::TempDrive drive, outside;
  outside.MakeFile("secret.txt", Secret);
  ASSERT_EQ(symlink((outside.Path() + "/secret.txt").c_str(), (drive.Path() + "/LINK.TXT").c_str()),
            0);
  ASSERT_EQ(
      symlink((outside.Path() + "/made.txt").c_str(), (drive.Path() + "/DANGLING.TXT").c_str()), 0);
  ASSERT_EQ(mkfifo((drive.Path() + "/FIFO.TXT").c_str(), 0666), 0);
  drive.MakeDir("ADIR");
  drive.MakeFile("OLD.TXT", "old contents\r\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(drive.Path().c_str()), 0);
  setenv("BKD_DRIVES", ("C=" + drive.Path() + ",F=/dev").c_str(), 1);
  const char* message = nullptr;
  ASSERT_TRUE(DosStart(&message)) << (message ? message : "");
  struct {
    const char* name;
    int error;
  } cases[] = {{"LINK.TXT", ErrAccessDenied},
               {"DANGLING.TXT", ErrAccessDenied},
               {"FIFO.TXT", ErrAccessDenied},
               {"ADIR", ErrAccessDenied},
               {"F:\\NULL", ErrAccessDenied},
               {"OLD.TXT", 0},
               {"NEW.TXT", 0}};
  SetIoChecking(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile f;
    CreateTextFile(f, c.name);
    EXPECT_EQ(IoResult(), c.error);
    if (c.error != 0) continue;
    WriteText(f, "new");
    WriteLine(f);
    CloseTextFile(f);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(drive.ReadFile(c.name), "new\r\n");
  }
  SetIoChecking(true);
  EXPECT_EQ(outside.ReadFile("secret.txt"), Secret);
  EXPECT_FALSE(outside.Exists("made.txt"));
  EXPECT_TRUE(IsLink(drive.Path() + "/LINK.TXT"));
  unsetenv("BKD_DRIVES");
  ASSERT_EQ(chdir(cwd), 0);
}

// ---- bkd's list files ---------------------------------------------------------------

struct JobCase {
  const char* title;
  bool unzip;
  const char* planted;  // the scratch file's name in DATA
  const char* report;   // the fatal report bkd ends with
};

// A ZIP job and an UNZIP test job in DATA, where a link to a file outside
// the drive stands as the list file: bkd ends with "Runtime error 5" naming
// the file, the file the link points to is untouched, the link stays for the
// user to find, nothing is archived or deleted, and the terminal is back.
TEST(PlantedLinks, AListFileLinkStopsTheJobWithTheFatalReport) {
  const JobCase cases[] = {
      {"ZIP, files.$$$", false, "files.$$$",
       "Runtime error 5 at CreateTextFile C:\\DATA\\files.$$$"},
      {"UNZIP test, files.$$$", true, "files.$$$",
       "Runtime error 5 at CreateTextFile C:\\DATA\\files.$$$"},
      {"UNZIP test, unzip.lst", true, "unzip.lst",
       "Runtime error 5 at CreateTextFile C:\\DATA\\unzip.lst"},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.title);
    Session s;
    harness::TempDrive outside;
    outside.MakeFile("bashrc", Secret);
    s.drive.MakeFile("DATA/A.TXT", "alpha\n");
    ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/B.ZIP", {{"b.txt", "bravo\n"}}));
    std::string link = s.drive.Path() + "/DATA/" + c.planted;
    ASSERT_EQ(symlink((outside.Path() + "/bashrc").c_str(), link.c_str()), 0);
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
    if (c.unzip) {
      s.OpenUnzipMenu();
      s.ChooseUnzipOption("5", "5               ");
      s.LeaveMenu();
      ASSERT_NO_FATAL_FAILURE(s.TagEntries({2}));
    } else {
      ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
    }
    s.Begin();
    s.term.Press(Key::Enter);
    if (!c.unzip) {
      ASSERT_TRUE(s.WaitFor("Default = [")) << s.term.Dump();
      s.term.Press(Key::Enter);
    }
    EXPECT_EQ(s.term.WaitExit(30000), 5) << s.term.Dump();
    EXPECT_NE(s.RowOf(c.report), 0) << s.term.Dump();
    EXPECT_EQ(outside.ReadFile("bashrc"), Secret);
    EXPECT_TRUE(IsLink(link)) << "the planted link was removed";
    EXPECT_FALSE(s.drive.Exists("TOOLS/NONAME.ZIP"));
    EXPECT_EQ(s.drive.ReadFile("DATA/A.TXT"), "alpha\n");
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// An UNZIP extraction job where unzip.lst is a link to a file outside the
// drive, or a FIFO: the interpreter refuses to redirect the listing into it
// ("Access denied"), the listing reader refuses to read it, and bkd ends
// with the fatal report naming the file instead of showing what the link
// points to or waiting on the FIFO for ever. The target is untouched and the
// planted name stays.
TEST(PlantedLinks, APlantedListingStopsTheExtractionWithTheFatalReport) {
  struct Case {
    const char* title;
    bool fifo;
  };
  for (const Case& c : {Case{"a link", false}, Case{"a FIFO", true}}) {
    SCOPED_TRACE(c.title);
    Session s;
    harness::TempDrive outside;
    outside.MakeFile("bashrc", Secret);
    s.drive.MakeDir("DATA");
    ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/B.ZIP", {{"b.txt", "bravo\n"}}));
    std::string planted = s.drive.Path() + "/DATA/unzip.lst";
    if (c.fifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
    } else {
      ASSERT_EQ(symlink((outside.Path() + "/bashrc").c_str(), planted.c_str()), 0);
    }
    s.drive.MakeDir("OUT");
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
    s.OpenUnzipMenu();
    s.ChooseUnzipOption("1", "1               ");
    s.LeaveMenu();
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [")) << s.term.Dump();
    s.term.Type("C:\\OUT");
    bool refused = false;
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.term.WaitForSeen(
        [&] {
          if (s.RowOf("Access denied") != 0) refused = true;
          return s.RowOf("Runtime error 5 at ") != 0;
        },
        30000))
        << s.term.Dump();
    EXPECT_TRUE(refused) << "the interpreter's refusal was never shown";
    EXPECT_EQ(s.term.WaitExit(), 5) << s.term.Dump();
    int row = s.RowOf("Runtime error 5 at ");
    ASSERT_NE(row, 0) << s.term.Dump();
    EXPECT_NE(s.term.Row(row).find("(after OpenTextFile C:\\DATA\\unzip.lst)"), std::string::npos)
        << s.term.Row(row);
    EXPECT_EQ(outside.ReadFile("bashrc"), Secret);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0) << "the planted name was removed";
    EXPECT_EQ(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
    EXPECT_FALSE(s.drive.Exists("OUT/b.txt"));
    EXPECT_TRUE(TerminalRestored(s));
  }
}

}  // namespace
