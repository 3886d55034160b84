// Scratch files and redirections never write through something planted
// under their name: a symbolic link to a file outside the drive, a dangling
// link, a FIFO or a directory. COMMAND.COM's '>' and '>>' refuse it with
// "Access denied"; bkd's list files (files.$$$, unzip.lst) are made only
// where nothing has that name, and a job that finds one runs nothing. The
// link's target stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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

// What stands under a scratch file's name before the job.
enum class Planted { UsersFile, LinkOutside, Fifo };

struct JobCase {
  const char* title;
  int option;        // 0: a ZIP job; else the UNZIP menu's option (1 extract, 5 test)
  const char* name;  // the name taken in DATA
  Planted planted;
  bool refused;  // the job stops before anything runs
};

// Plants what the case asks for at path; outside holds the link's target.
void Plant(const JobCase& c, const std::string& path, const harness::TempDrive& outside) {
  if (c.planted == Planted::UsersFile) {
    std::ofstream(path, std::ios::binary) << Secret;
  } else if (c.planted == Planted::LinkOutside) {
    ASSERT_EQ(symlink((outside.Path() + "/bashrc").c_str(), path.c_str()), 0);
  } else {
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  }
}

// Still what Plant put there, and the link's target untouched.
::testing::AssertionResult StillPlanted(const JobCase& c, const std::string& path,
                                        const harness::TempDrive& outside) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << path << " is gone";
  if (outside.ReadFile("bashrc") != Secret)
    return ::testing::AssertionFailure() << "the link's target changed";
  std::string content;
  if (S_ISREG(st.st_mode)) {  // never opened otherwise: a FIFO would block
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool same = c.planted == Planted::UsersFile     ? S_ISREG(st.st_mode) && content == Secret
              : c.planted == Planted::LinkOutside ? S_ISLNK(st.st_mode)
                                                  : S_ISFIFO(st.st_mode);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " was changed";
}

// Begins the case's job on entry 1 (A.TXT) or 2 (B.ZIP) of DATA and answers
// the target prompt, if there is one.
void BeginJob(Session& s, const JobCase& c) {
  if (c.option != 0) {
    s.OpenUnzipMenu();
    s.ChooseUnzipOption(std::to_string(c.option), std::to_string(c.option) + "               ");
    s.LeaveMenu();
  }
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({c.option == 0 ? 1 : 2}));
  s.Begin();
  s.term.Press(Key::Enter);
  if (c.option == 5) return;
  ASSERT_TRUE(s.WaitFor("Default = [")) << s.term.Dump();
  if (c.option == 1) s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
}

// A user's own file, a link to a file outside the drive or a FIFO under the
// name of a scratch file: the job says the name is taken and runs nothing,
// the thing planted stays as it was (a link's target too), and the file
// screen comes back with its tags; bkd goes on and ends normally. A ZIP job
// makes no unzip.lst, so a user's one there does not stop it and stays.
TEST(PlantedLinks, AScratchFileNameTakenStopsTheJobBeforeAnythingRuns) {
  const JobCase cases[] = {
      {"ZIP, the user's files.$$$", 0, "files.$$$", Planted::UsersFile, true},
      {"ZIP, files.$$$ a link", 0, "files.$$$", Planted::LinkOutside, true},
      {"UNZIP test, the user's files.$$$", 5, "files.$$$", Planted::UsersFile, true},
      {"UNZIP test, unzip.lst a link", 5, "unzip.lst", Planted::LinkOutside, true},
      {"UNZIP extract, the user's unzip.lst", 1, "unzip.lst", Planted::UsersFile, true},
      {"UNZIP extract, unzip.lst a FIFO", 1, "unzip.lst", Planted::Fifo, true},
      {"ZIP, the user's unzip.lst", 0, "unzip.lst", Planted::UsersFile, false},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.title);
    Session s;
    harness::TempDrive outside;
    outside.MakeFile("bashrc", Secret);
    s.drive.MakeFile("DATA/A.TXT", "alpha\n");
    ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/B.ZIP", {{"b.txt", "bravo\n"}}));
    s.drive.MakeDir("OUT");
    const std::string planted = s.drive.Path() + "/DATA/" + c.name;
    ASSERT_NO_FATAL_FAILURE(Plant(c, planted, outside));
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
    ASSERT_NO_FATAL_FAILURE(BeginJob(s, c));
    if (c.refused) {
      const std::string said = std::string(" C:\\DATA\\") + c.name +
                               " is already there: a file of yours, or left by a run that was";
      // The screen can arrive in pieces: wait for the message's last line.
      ASSERT_TRUE(s.WaitFor(" then begin again - HIT RETURN ", 30000)) << s.term.Dump();
      EXPECT_NE(s.RowOf(said), 0) << s.term.Dump();
      EXPECT_NE(s.RowOf("so nothing was run and nothing deleted. Move or delete that file,"), 0)
          << s.term.Dump();
      EXPECT_FALSE(s.drive.Exists("TOOLS/NONAME.ZIP"));
      EXPECT_FALSE(s.drive.Exists("OUT/b.txt"));
      s.term.Press(Key::Enter);
      ASSERT_TRUE(c.option == 0 ? s.WaitForZipMenu() : s.WaitForUnzipMenu()) << s.term.Dump();
      EXPECT_TRUE(s.Tagged(c.option == 0 ? 1 : 2)) << "the tags were lost\n" << s.term.Dump();
    } else {
      ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
      EXPECT_EQ(ZipNames(s.drive.Path() + "/TOOLS/NONAME.ZIP"), std::vector<std::string>{"A.TXT"});
      s.term.Press(Key::Enter);
      ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
    }
    EXPECT_TRUE(StillPlanted(c, planted, outside));
    // Neither scratch file is left behind where the name was free.
    for (const char* other : {"files.$$$", "unzip.lst"}) {
      if (std::string(other) == c.name) continue;
      EXPECT_FALSE(s.drive.Exists(std::string("DATA/") + other)) << other;
    }
    ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    EXPECT_TRUE(TerminalRestored(s));
    EXPECT_TRUE(StillPlanted(c, planted, outside));
  }
}

}  // namespace
