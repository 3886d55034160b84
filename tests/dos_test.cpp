// The DOS services on a temporary drive: drive map, current directories,
// directory search, path conversion, text files and I/O checking.
#include "dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dos_devices.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR, LF and 0x1A bytes as they are on disk, which the exact comparisons need. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when it goes out of scope, so the bytes are
// in the file before the caller goes on to search or open it.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives an empty string when the directory cannot be read; TearDown checks for that before it
// changes back.
std::string HostCwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// A temporary tree mapped as C: (and E:, F: when asked), the process
// started inside C:.
class DosTest : public ::testing::Test {
 protected:
  // Builds the tree and starts the DOS layer on it. mkdtemp writes the chosen name into its
  // argument, hence the writable, zero-terminated copy. The result is made canonical because
  // getcwd returns a path without symbolic links; with a TMPDIR that leads through a link,
  // comparing HostCwd() with c_ would fail otherwise.
  void SetUp() override {
    oldCwd_ = HostCwd();
    std::string base = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string templ = base + "/dos_test.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    tmp_ = fs::canonical(buf.data()).string();
    c_ = tmp_ + "/c";
    e_ = tmp_ + "/e";
    fs::create_directories(c_ + "/list/sub");
    fs::create_directories(e_ + "/stuff");
    Start("C=" + c_ + ",E=" + e_, c_);
  }

  // Leaves the tree before deleting it, since the process still stands inside. The calls with an
  // error code do not throw on file system errors. Owner rights are added to the top directory
  // alone, not to those below it, so a test that locks a subdirectory has to unlock it itself.
  void TearDown() override {
    if (!oldCwd_.empty()) (void)chdir(oldCwd_.c_str());
    unsetenv("BKD_DRIVES");
    std::error_code ec;
    fs::permissions(tmp_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tmp_, ec);
  }

  // Maps the drives, enters dir and starts the DOS layer.
  void Start(const std::string& drives, const std::string& dir) {
    // Both the map and the working directory must be in place before DosStart, which derives the
    // drives from the one and the current drive from the other. The assertions here return from
    // this helper only; the calling test runs on after a failure.
    setenv("BKD_DRIVES", drives.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const char* message = nullptr;
    ASSERT_TRUE(DosStart(&message)) << message;
  }

  // Every entry of a search as "NAME attr size" lines.
  static std::vector<std::string> List(const char* pattern, unsigned char attr) {
    // Attributes are printed in decimal, so a plain file of 5 bytes gives "b.txt 32 5" and a
    // directory "sub 16 0". The entries stay in the order found, so comparing lists checks the
    // order too.
    std::vector<std::string> out;
    SearchRec rec;
    // The loop is driven by the global DosStatus, which both search calls set. Any nonzero status
    // ends it, so a bad path and a search without matches both give an empty list; SearchStatus
    // tells them apart.
    for (SearchFirst(pattern, attr, rec); DosStatus == 0; SearchNext(rec))
      out.push_back(std::string(rec.Name.CStr()) + " " + std::to_string(rec.Attr) + " " +
                    std::to_string(rec.Size));
    return out;
  }

  // oldCwd_ is the host directory to return to. c_ and e_ are siblings below tmp_, so neither
  // drive contains the other unless a test maps them anew, and removing tmp_ removes both.
  std::string oldCwd_, tmp_, c_, e_;
};

using DosDeathTest = DosTest;

TEST(DosNames, Cp437Conversions) {
  struct Case {
    const char* utf8;
    bool fits;
    const char* cp437;
  } cases[] = {
      {"caf\xC3\xA9.txt", true, "caf\x82.txt"},
      {"\xC3\x84RGER", true, "\x8ERGER"},
      {"\xE2\x96\x91", true, "\xB0"},
      {"plain", true, "plain"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", false, ""},  // Japanese: no code page 437 form
      {"bad\xC3", false, ""},                   // cut UTF-8 sequence
      {"\xC0\xAF", false, ""},                  // overlong
  };
  // Names that fit are converted there and back, and the UTF-8 must come out byte for byte. For
  // names that do not fit only the refusal is checked, not what is left in the buffer.
  for (const Case& c : cases) {
    char out[64];
    std::size_t len = 0;
    ASSERT_EQ(Utf8To437(c.utf8, std::strlen(c.utf8), out, sizeof out, &len), c.fits) << c.utf8;
    if (!c.fits) continue;
    EXPECT_EQ(std::string(out, len), c.cp437);
    char back[64];
    ASSERT_TRUE(Cp437ToUtf8(out, len, back, sizeof back, &len));
    EXPECT_EQ(std::string(back, len), c.utf8);
  }
  // The 4 code page bytes become 5 in UTF-8, as 0x82 turns into C3 A9. A buffer of 4 must
  // therefore be refused, not filled with a cut sequence. The length pointer may be null.
  char small[4];
  EXPECT_FALSE(Cp437ToUtf8("caf\x82", 4, small, sizeof small, nullptr));
}

TEST(DosNames, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "readme.txt", true},
      {"*.*", "noext", true},
      {"*.*", ".", true},
      {"*.*", ".profile", true},
      {"*.", "noext", true},
      {"*.", "readme.txt", false},
      {"*.", ".", true},
      {"*.", "..", true},
      {"*.", ".profile", false},
      {"*.ZIP", "backup.zip", true},
      {"*.zip", "a.b.ZIP", true},
      {"*.zip", "zip", false},
      {"PKZIP.EXE", "pkzip.exe", true},
      {"pkzip", "pkzip.exe", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"a?.txt", "a.txt", true},
      {"a?b.txt", "ab.txt", false},
      {"a*.txt", "abc.txt", true},
      {"*b.txt", "ab.txt", true},
      {"*b.txt", "ac.txt", false},
      {"*", "any.thing", false},
      {"", "x", false},
      {".", ".", true},
      {"..", "..", true},
      {"..", ".", false},
      // A pattern without a dot matches only names without an extension.
      {"*", "noext", true},
      {"READ*", "README", true},
      {"READ*", "README.TXT", false},
      {"?.*", "X.TAR.GZ", false},
      {"*.GZ", "X.TAR.GZ", true},
      {"a??.txt", "a.txt", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchDosPattern(c.pattern, std::strlen(c.pattern), c.name, std::strlen(c.name)),
              c.match)
        << c.pattern << " vs " << c.name;
}

// Covers a missing "=", a relative path, a letter given twice in different case, a digit as letter
// and an empty entry after a trailing comma. The last map is well formed, but the process stands
// in c_, which E: does not cover.
TEST_F(DosTest, DriveMapErrorsAndStartOutsideEveryDrive) {
  struct Case {
    std::string map;
    const char* message;
  } cases[] = {
      {"C" + c_, "LETTER=/PATH"},          {"C=relative/dir", "absolute"},
      {"C=" + c_ + ",c=/", "given twice"}, {"1=" + c_, "LETTER=/PATH"},
      {"C=" + c_ + ",", "LETTER=/PATH"},   {"E=" + e_, "on no DOS drive"},
  };
  // DosStart is called directly because Start asserts success. The message must be a single line
  // without a newline.
  for (const Case& c : cases) {
    setenv("BKD_DRIVES", c.map.c_str(), 1);
    const char* message = nullptr;
    EXPECT_FALSE(DosStart(&message)) << c.map;
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find('\n'), std::string::npos);
  }
  // After a failed start no drive is mapped.
  char host[PATH_MAX];
  EXPECT_FALSE(DosToHostPath("C:\\", 3, host, sizeof host));
}

TEST_F(DosTest, StartPicksTheLongestDriveAndItsDirectory) {
  fs::create_directories(c_ + "/list/sub/deep");
  // Trailing slashes and doubled slashes are normalised; E: lies inside C:.
  Start("c=" + c_ + "//,E=" + c_ + "/list/sub/", c_ + "/list/sub/deep");
  // The process directory lies below both roots. E: has the longer host path and wins, which
  // leaves "\deep" as the rest, while C: stays at its root. In CurrentDir, 0 means the current
  // drive, 1 is A:, 3 is C: and 5 is E:.
  EXPECT_EQ(CurrentDir(0), "E:\\deep");
  EXPECT_EQ(CurrentDir(3), "C:\\");
  EXPECT_EQ(CurrentDir(5), "E:\\deep");
  EXPECT_EQ(CurrentDir(1), "A:\\");  // unmapped: its root form
  Start("C=" + c_, c_);
  EXPECT_EQ(CurrentDir(0), "C:\\");
}

// Without BKD_DRIVES, HOME becomes C: and the host root D:. The list directory lies below both,
// and C: is chosen as the longer match.
TEST_F(DosTest, DefaultMapIsHomeAndRoot) {
  unsetenv("BKD_DRIVES");
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", c_.c_str(), 1);
  ASSERT_EQ(chdir((c_ + "/list").c_str()), 0);
  const char* message = nullptr;
  ASSERT_TRUE(DosStart(&message));
  EXPECT_EQ(CurrentDir(0), "C:\\list");
  EXPECT_EQ(CurrentDir(4), "D:\\");
  ChangeDir("D:\\");
  EXPECT_EQ(HostCwd(), "/");
  // The environment belongs to the whole process and TearDown does not touch HOME, so it is put
  // back here.
  setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(DosTest, ComspecIsSetOnlyWhenAbsent) {
  unsetenv("COMSPEC");
  // D: covers the whole host file system, so the program's own directory has a DOS name even
  // though it lies outside C:. The 12 characters compared below are the backslash and the 11 of
  // COMMAND.COM.
  Start("C=" + c_ + ",D=/", c_);
  ASSERT_NE(std::getenv("COMSPEC"), nullptr);
  std::string comspec = std::getenv("COMSPEC");
  EXPECT_EQ(comspec.substr(comspec.size() - 12), "\\COMMAND.COM") << comspec;
  EXPECT_EQ(comspec.substr(0, 3), "D:\\");
  // An empty value counts as present: DosStart must leave it alone, although GetEnvVar gives the
  // same empty text for it as for an unknown variable.
  setenv("COMSPEC", "", 1);
  Start("C=" + c_, c_);
  EXPECT_STREQ(std::getenv("COMSPEC"), "");
  EXPECT_TRUE(GetEnvVar("COMSPEC").Empty());
  setenv("COMSPEC", "C:\\MY\\COMMAND.COM", 1);
  EXPECT_EQ(GetEnvVar("comSpec"), "C:\\MY\\COMMAND.COM");
  EXPECT_TRUE(GetEnvVar("NO_SUCH_VARIABLE_HERE").Empty());
}

TEST_F(DosTest, SearchAttributesOrderAndLeftOutNames) {
  std::string d = c_ + "/list";
  WriteAll(d + "/b.txt", "12345");
  WriteAll(d + "/A.dat", "");
  WriteAll(d + "/.hidden", "x");
  WriteAll(d + "/noext", "xy");
  WriteAll(d + "/ro.txt", "r");
  chmod((d + "/ro.txt").c_str(), 0444);
  WriteAll(d + "/caf\xC3\xA9.txt", "abc");
  ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0644), 0);
  fs::create_symlink("b.txt", d + "/link");
  fs::create_symlink("nowhere", d + "/dead");
  // A name with a blank is listed; it travels in double quotes. A comma is
  // part of a word for every program of ours, as dir lists it.
  WriteAll(d + "/my file", "no");
  WriteAll(d + "/x,y", "no");
  // These names hold a wildcard, a separator, a quote, a redirection or a control character, or
  // have no usable code page 437 form. They must not appear in any of the lists below, whatever
  // attributes are asked for.
  for (const char* bad : {"a<b", "a>b", "q?", "st*r", "back\\slash", "tab\tname",
                          "\xE6\x97\xA5.txt", "quo\"te", "pi|pe", "co:lon", "\xE2\x98\xBA.txt"})
    WriteAll(d + "/" + bad, "no");
  ChangeDir("LIST");
  // The order ignores case, so A.dat comes before b.txt. Attributes add up: 34 is archive 32 plus
  // hidden 2 for a leading dot, 33 is archive plus read-only 1, and the FIFO shows as system, 4. A
  // link is listed with the size of its target, 5 bytes, and the dangling one is left out.
  std::vector<std::string> all = {
      ". 16 0",           ".. 16 0",   ".hidden 34 1", "A.dat 32 0", "b.txt 32 5",
      "caf\x82.txt 32 3", "link 32 5", "my file 32 2", "noext 32 2", "pipe 4 0",
      "ro.txt 33 1",      "sub 16 0",  "x,y 32 2",
  };
  // 0x37 asks for read-only 1, hidden 2, system 4, directory 16 and archive 32 together.
  EXPECT_EQ(List("*.*", 0x37), all);
  std::vector<std::string> plain = {"A.dat 32 0",   "b.txt 32 5", "caf\x82.txt 32 3", "link 32 5",
                                    "my file 32 2", "noext 32 2", "ro.txt 33 1",      "x,y 32 2"};
  // Hidden, system and directory entries appear only when asked for. Read-only is no such filter:
  // ro.txt is listed without it.
  EXPECT_EQ(List("*.*", AttrArchive), plain);
  std::vector<std::string> dirs = {". 16 0",     ".. 16 0",  "link 32 5", "my file 32 2",
                                   "noext 32 2", "sub 16 0", "x,y 32 2"};
  // Asking for directories adds them to the plain files and does not replace those. The FIFO has
  // no extension either, but it stays out because the system attribute was not requested.
  EXPECT_EQ(List("*.", AttrDirectory), dirs);
  std::vector<std::string> hiddenToo = {".hidden 34 1",     "A.dat 32 0",  "b.txt 32 5",
                                        "caf\x82.txt 32 3", "link 32 5",   "my file 32 2",
                                        "noext 32 2",       "ro.txt 33 1", "x,y 32 2"};
  EXPECT_EQ(List("*.*", AttrHidden), hiddenToo);
  // The CP437 name found is the name to use again.
  EXPECT_EQ(List("CAF\x82.TXT", 0), (std::vector<std::string>{"caf\x82.txt 32 3"}));
}

// A host file or directory named like a DOS device is no file to DOS: no
// pattern or exact name of a search finds it, so it is never listed or
// tagged.
TEST_F(DosTest, SearchLeavesOutDeviceNames) {
  // The part before the first dot decides, in any case, so nul.tar.gz and the directory Con.d are
  // left out. The names in the second loop only resemble devices (com5 and lpt4 lie past the last
  // numbers) and must stay visible.
  std::string d = c_ + "/list";
  for (const char* device :
       {"nul", "CON", "prn.txt", "Aux.c", "com1", "COM4.LOG", "lpt1", "lpt3.doc", "nul.tar.gz"})
    WriteAll(d + "/" + device, "no");
  fs::create_directory(d + "/Con.d");
  for (const char* kept : {"com5", "lpt4.txt", "console", "nully.txt", "auxx", "com", "lpt"})
    WriteAll(d + "/" + kept, "ok");
  ChangeDir("LIST");
  EXPECT_EQ(List("*.*", 0x37),
            (std::vector<std::string>{". 16 0", ".. 16 0", "auxx 32 2", "com 32 2", "com5 32 2",
                                      "console 32 2", "lpt 32 2", "lpt4.txt 32 2", "nully.txt 32 2",
                                      "sub 16 0"}));
  EXPECT_EQ(List("NUL", 0x37), std::vector<std::string>{});
  EXPECT_EQ(List("aux.c", 0x37), std::vector<std::string>{});
}

// COM runs from 1 to 4 and LPT from 1 to 3. An extension or a trailing colon does not change the
// device. In ".nul" the part before the dot is empty, so it is no device.
TEST(DosNames, DeviceNames) {
  struct {
    const char* name;
    DosDevice device;
  } cases[] = {
      {"NUL", DosDevice::Nul},         {"nul.txt", DosDevice::Nul},  {"Con", DosDevice::Con},
      {"PRN", DosDevice::Printer},     {"lpt1", DosDevice::Printer}, {"LPT3.X", DosDevice::Printer},
      {"LPT1:", DosDevice::Printer},   {"aux", DosDevice::Serial},   {"com1", DosDevice::Serial},
      {"COM4.A.B", DosDevice::Serial}, {"COM5", DosDevice::None},    {"LPT0", DosDevice::None},
      {"LPT4", DosDevice::None},       {"NULL", DosDevice::None},    {"NU", DosDevice::None},
      {".nul", DosDevice::None},       {"xnul", DosDevice::None},    {"", DosDevice::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosDeviceOfName(c.name, std::strlen(c.name)), c.device) << c.name;
}

// Patterns with a directory part are resolved from list\sub without leaving it, which the relative
// "..\*.TXT" depends on. "E:*.*" searches the current directory of E:, still its root here.
TEST_F(DosTest, SearchAtTheRootHasNoDotEntriesAndTakesADirectoryPart) {
  WriteAll(c_ + "/autoexec.bat", "@echo off\r\n");
  WriteAll(c_ + "/list/one.txt", "1");
  ChangeDir("list\\sub");
  EXPECT_EQ(List("\\*.*", 0x37), (std::vector<std::string>{"autoexec.bat 32 11", "list 16 0"}));
  EXPECT_EQ(List("\\AUTOEXEC.BAT", AttrArchive), (std::vector<std::string>{"autoexec.bat 32 11"}));
  EXPECT_EQ(List("..\\*.TXT", 0), (std::vector<std::string>{"one.txt 32 1"}));
  EXPECT_EQ(List("C:\\LIST\\*.", AttrDirectory),
            (std::vector<std::string>{". 16 0", ".. 16 0", "sub 16 0"}));
  EXPECT_EQ(List("E:*.*", AttrDirectory), (std::vector<std::string>{"stuff 16 0"}));
}

// A missing exact name gives ErrFileNotFound, but a pattern without a match gives ErrNoMoreFiles.
// A missing directory and an unmapped drive both count as path not found.
TEST_F(DosTest, SearchStatus) {
  struct Case {
    const char* pattern;
    int status;
  } cases[] = {
      {"*.*", 0},
      {"list", 0},
      {"nothere.txt", ErrFileNotFound},
      {"*.zzz", ErrNoMoreFiles},
      {"nodir\\*.*", ErrPathNotFound},
      {"Q:\\*.*", ErrPathNotFound},
  };
  for (const Case& c : cases) {
    SearchRec rec;
    SearchFirst(c.pattern, AttrDirectory, rec);
    EXPECT_EQ(DosStatus, c.status) << c.pattern;
    // Called after failed searches as well, so SearchEnd has to accept a record whose search found
    // nothing.
    SearchEnd(rec);
  }
  SearchRec rec;
  SearchFirst("list", AttrDirectory, rec);
  // An exact name yields one entry. Going on past the end must repeat the same status, not start
  // again or fail differently.
  SearchNext(rec);
  EXPECT_EQ(DosStatus, ErrNoMoreFiles);
  SearchNext(rec);
  EXPECT_EQ(DosStatus, ErrNoMoreFiles);
}

TEST_F(DosTest, ChangeDirPerDriveAndCaseInsensitive) {
  // The two names differ only in case, so this needs a case-sensitive host file system. It lets
  // the test show that an exact spelling wins over a match ignoring case.
  fs::create_directories(c_ + "/MIX");
  fs::create_directories(c_ + "/Mix");
  ChangeDir("LIST\\Sub");
  EXPECT_EQ(CurrentDir(0), "C:\\list\\sub");
  EXPECT_EQ(HostCwd(), c_ + "/list/sub");
  // Naming another drive switches to it and moves the host process along, while C: remembers its
  // own directory. The bare "c:" below returns to that directory, not to the root.
  ChangeDir("E:\\STUFF");
  EXPECT_EQ(CurrentDir(0), "E:\\stuff");
  EXPECT_EQ(HostCwd(), e_ + "/stuff");
  EXPECT_EQ(CurrentDir(3), "C:\\list\\sub");
  ChangeDir("c:");
  EXPECT_EQ(CurrentDir(0), "C:\\list\\sub");
  EXPECT_EQ(HostCwd(), c_ + "/list/sub");
  ChangeDir("..");
  EXPECT_EQ(CurrentDir(0), "C:\\list");
  // One step reaches the root and the other two stay there. ChangeDir stops at the root where
  // DosToHostPath refuses such a path.
  ChangeDir("..\\..\\..");
  EXPECT_EQ(CurrentDir(0), "C:\\");
  ChangeDir("..");
  EXPECT_EQ(CurrentDir(0), "C:\\");
  ChangeDir("Mix");
  EXPECT_EQ(CurrentDir(0), "C:\\Mix");
  ChangeDir("\\mix");
  EXPECT_EQ(CurrentDir(0), "C:\\MIX");  // no exact match: the first ignoring case
  ChangeDir(".\\..\\list\\.");
  EXPECT_EQ(CurrentDir(0), "C:\\list");
  EXPECT_EQ(CurrentDir(5), "E:\\stuff");
}

TEST_F(DosTest, CodePageNamesInPaths) {
  fs::create_directories(c_ + "/caf\xC3\xA9");
  ChangeDir("CAF\x82");
  EXPECT_EQ(CurrentDir(0), "C:\\caf\x82");
  EXPECT_EQ(HostCwd(), c_ + "/caf\xC3\xA9");
  char dos[PATH_MAX];
  // new.txt does not exist: the conversion works on the name and needs only a form in the code
  // page.
  ASSERT_TRUE(HostToDosPath((c_ + "/caf\xC3\xA9/new.txt").c_str(), dos, sizeof dos));
  EXPECT_STREQ(dos, "C:\\caf\x82\\new.txt");
}

TEST_F(DosTest, DosAndHostPaths) {
  WriteAll(c_ + "/list/Read.Me", "");
  ChangeDir("list");
  // Parts that exist take their host spelling, so READ.ME becomes Read.Me, while a new last name
  // keeps the spelling given. A slash works like a backslash. "..\.." from C:\list would climb
  // above the root and fails.
  struct Case {
    const char* dos;
    bool ok;
    std::string host;
  } cases[] = {
      {"C:\\LIST\\READ.ME", true, c_ + "/list/Read.Me"},
      {"read.me", true, c_ + "/list/Read.Me"},
      {"sub\\New File.TXT", true, c_ + "/list/sub/New File.TXT"},
      {"\\", true, c_},
      {"C:", true, c_ + "/list"},
      {"E:stuff/x", true, e_ + "/stuff/x"},
      {"..\\list\\..\\autoexec.bat", true, c_ + "/autoexec.bat"},
      {"..\\..", false, ""},
      {"Q:\\x", false, ""},
  };
  for (const Case& c : cases) {
    char host[PATH_MAX];
    ASSERT_EQ(DosToHostPath(c.dos, std::strlen(c.dos), host, sizeof host), c.ok) << c.dos;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.dos;
    }
  }
  // A null dos means the path has no DOS form. c_ + "x" begins with the same characters as the
  // drive root but is a different directory, so the match must end at a slash. The relative "sub"
  // counts from the process directory, and a backslash inside a host name cannot be expressed.
  struct Back {
    std::string host;
    const char* dos;
  } backs[] = {
      {c_, "C:\\"},
      {c_ + "/list/", "C:\\list"},
      {c_ + "/list/../list/sub", "C:\\list\\sub"},
      {e_ + "/x", "E:\\x"},
      {"sub", "C:\\list\\sub"},
      {"/", nullptr},
      {c_ + "x", nullptr},
      {c_ + "/back\\slash", nullptr},
  };
  for (const Back& b : backs) {
    char dos[PATH_MAX];
    bool ok = HostToDosPath(b.host.c_str(), dos, sizeof dos);
    ASSERT_EQ(ok, b.dos != nullptr) << b.host;
    if (ok) {
      EXPECT_STREQ(dos, b.dos);
    }
  }
  const char* dir = ProgramDirectory();
  ASSERT_EQ(dir[0], '/');
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DosTest, ErrorNumbers) {
  WriteAll(c_ + "/list/file.txt", "x");
  fs::create_directories(tmp_ + "/gone");
  // G: is mapped while its directory exists and loses it afterwards. That gives a known drive with
  // nothing behind it, reported as not ready, in contrast to the unmapped Q:.
  Start("C=" + c_ + ",E=" + e_ + ",G=" + tmp_ + "/gone", c_);
  fs::remove(tmp_ + "/gone");
  // With checking on, the first error would end the test process; off, it waits for IoResult.
  SetIoChecking(false);
  struct Case {
    const char* what;
    int op;  // 0 ChangeDir, 1 OpenTextFile, 2 CreateTextFile
    int code;
  } cases[] = {
      {"Q:\\", 0, ErrInvalidDrive},
      {"Q:", 0, ErrInvalidDrive},
      {"nothere", 0, ErrPathNotFound},
      {"list\\file.txt", 0, ErrPathNotFound},
      {"G:\\", 0, ErrDriveNotReady},
      {"G:", 0, ErrDriveNotReady},
      {"", 0, ErrPathNotFound},
      {"nothere.txt", 1, ErrFileNotFound},
      {"nodir\\x.txt", 1, ErrPathNotFound},
      {"Q:x.txt", 1, ErrInvalidDrive},
      {"list", 1, ErrAccessDenied},
      {"nodir\\x.txt", 2, ErrPathNotFound},
      {"list", 2, ErrAccessDenied},
      {"G:\\x.txt", 2, ErrDriveNotReady},
  };
  for (const Case& c : cases) {
    TextFile f;
    if (c.op == 0) ChangeDir(c.what);
    if (c.op == 1) OpenTextFile(f, c.what);
    if (c.op == 2) CreateTextFile(f, c.what);
    // Taking the result also clears it, so each case starts without a pending error. A failed
    // operation must leave the file closed and both the DOS and the host directory where they
    // were.
    EXPECT_EQ(IoResult(), c.code) << c.op << " " << c.what;
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(CurrentDir(0), "C:\\") << c.what;
    EXPECT_EQ(HostCwd(), c_);
  }
  if (geteuid() != 0) {  // root reads every directory
    fs::create_directories(c_ + "/locked");
    chmod((c_ + "/locked").c_str(), 0);
    ChangeDir("locked");
    EXPECT_EQ(IoResult(), ErrAccessDenied);
    // Without its rights back, the directory could keep TearDown from removing the tree.
    chmod((c_ + "/locked").c_str(), 0755);
  }
  TextFile never;
  CloseTextFile(never);
  EXPECT_EQ(IoResult(), ErrFileNotOpen);
}

TEST_F(DosTest, DiskFree) {
  // 17 is the unmapped Q: and 27 lies past Z:, which is 26. Both give -1, which no real amount of
  // free space can be.
  EXPECT_EQ(DiskFreeBytes(17), -1);  // Q:
  EXPECT_EQ(DiskFreeBytes(27), -1);
  struct statvfs v;
  ASSERT_EQ(statvfs(c_.c_str(), &v), 0);
  // The product is formed in long double so that a huge disk cannot overflow it before the cap is
  // applied. With 5,000,000,000 bytes free the expected value is 999999999.
  long double bytes = static_cast<long double>(v.f_bavail) * v.f_frsize;
  std::int64_t expected = bytes > 999999999.0L ? 999999999 : static_cast<std::int64_t>(bytes);
  EXPECT_EQ(DiskFreeBytes(0), expected);
  EXPECT_EQ(DiskFreeBytes(3), expected);
  EXPECT_LE(DiskFreeBytes(5), 999999999);
  // The root file system of a build machine has more than the cap.
  Start("C=" + c_ + ",D=/", c_);
  struct statvfs r;
  ASSERT_EQ(statvfs("/", &r), 0);
  if (static_cast<long double>(r.f_bavail) * r.f_frsize > 999999999.0L) {
    EXPECT_EQ(DiskFreeBytes(4), 999999999);
  }
}

// CR, LF and the pair each end one line, so "a\r\rb" holds an empty line between a and b. 0x1A
// ends the file even with text behind it. A line longer than cap is cut and its rest dropped: 9000
// times y with cap 3 gives "yyy", then "z". The 4095 x put CR at byte 4096 and LF at 4097, so a
// reader working in blocks of 4096 would meet the pair split and must not see an extra line.
TEST_F(DosTest, TextFileLineRules) {
  struct Case {
    std::string bytes;
    std::size_t cap;
    std::vector<std::string> lines;  // then two empty lines past the end
  } cases[] = {
      {"one\r\ntwo\r\n", 80, {"one", "two"}},
      {"cr\rlf\nboth\r\nlast", 80, {"cr", "lf", "both", "last"}},
      {"a\r\rb\n\nc", 80, {"a", "", "b", "", "c"}},
      {"text\x1Ahidden\r\n", 80, {"text"}},
      {"\x1A", 80, {}},
      {"", 80, {}},
      {"a long line\r\nshort\r\n", 6, {"a long", "short"}},
      {std::string(4095, 'x') + "\r\nnext", 5000, {std::string(4095, 'x'), "next"}},
      {std::string(9000, 'y') + "\nz", 3, {"yyy", "z"}},
  };
  for (const Case& c : cases) {
    WriteAll(c_ + "/in.txt", c.bytes);
    TextFile f;
    OpenTextFile(f, "IN.TXT");
    std::vector<std::string> got;
    while (!EndOfTextFile(f)) {
      std::vector<char> buf(c.cap + 1);
      got.push_back(std::string(buf.data(), ReadLineChars(f, buf.data(), c.cap)));
    }
    EXPECT_EQ(got, c.lines) << c.bytes.substr(0, 40);
    // The old text shows that a read past the end clears the line and does not just leave it
    // alone. Such reads are no error, as IoPending confirms after the close.
    Str255 past = "junk";
    ReadLine(f, past);
    EXPECT_TRUE(past.Empty());
    ReadLine(f, past);
    EXPECT_TRUE(past.Empty());
    CloseTextFile(f);
    EXPECT_EQ(IoPending(), 0);
  }
  // Reading without asking for the end: the last line, then empty lines.
  WriteAll(c_ + "/in.txt", "only");
  TextFile f;
  OpenTextFile(f, "in.txt");
  Text<20> line;
  ReadLine(f, line);
  EXPECT_EQ(line, "only");
  ReadLine(f, line);
  EXPECT_TRUE(line.Empty());
  CloseTextFile(f);
}

// The width pads on the left: "c" in 3 columns gives two blanks and c. Text longer than its width
// is written whole, so "toolong" survives a width of 2. Lines end in CR LF, and the closing block
// of 10000 characters gets no line end of its own.
TEST_F(DosTest, TextFileWriting) {
  TextFile f;
  CreateTextFile(f, "list\\OUT.TXT");
  WriteText(f, "ab");
  WriteText(f, "c", 3);
  WriteLine(f);
  WriteText(f, Str255("toolong"), 2);
  WriteLine(f);
  std::string big(10000, 'q');
  WriteChars(f, big.data(), big.size());
  CloseTextFile(f);
  EXPECT_EQ(ReadAll(c_ + "/list/OUT.TXT"), "ab  c\r\ntoolong\r\n" + big);
  // Creating again empties the file.
  CreateTextFile(f, "LIST\\out.txt");
  CloseTextFile(f);
  EXPECT_EQ(ReadAll(c_ + "/list/OUT.TXT"), "");
}

// A file size limit of 0 stands for a full disk: every write fails with
// EFBIG. (A text file is never created on a device such as /dev/full.)
TEST_F(DosTest, WriteFailureIsReportedAtTheLatestOnClose) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write return its error to the text
  // file code.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops to 0. Keeping the hard limit lets an ordinary user raise the soft
  // one again at the end.
  struct rlimit none = {0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  SetIoChecking(false);
  TextFile f;
  CreateTextFile(f, "FULL");
  EXPECT_EQ(IoResult(), 0);
  WriteText(f, "small");
  WriteLine(f);
  EXPECT_EQ(IoPending(), 0);  // still in the buffer
  // Closing writes out the buffer, which is where the fault first shows. The handle must be given
  // up all the same, or each failed file would leak a descriptor.
  CloseTextFile(f);
  EXPECT_EQ(IoResult(), ErrWriteFault);
  EXPECT_EQ(f.fd, -1);
  CreateTextFile(f, "full");
  std::string big(10000, 'q');
  // 10000 characters do not fit the buffer, so the fault shows during the write. The close below
  // must still release the file with that error pending, and must keep the error.
  WriteChars(f, big.data(), big.size());
  EXPECT_EQ(IoPending(), ErrWriteFault);
  CloseTextFile(f);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(IoResult(), ErrWriteFault);
  // The limit and the signal handler hold for the whole process, so later tests need the old ones
  // back.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
}

TEST_F(DosTest, IoCheckingOffKeepsTheErrorUntilTaken) {
  WriteAll(c_ + "/in.txt", "line\r\n");
  SetIoChecking(false);
  ChangeDir("nothere");
  EXPECT_EQ(IoPending(), ErrPathNotFound);
  // While it is pending, operations do nothing.
  ChangeDir("list");
  EXPECT_EQ(CurrentDir(0), "C:\\");
  TextFile f;
  OpenTextFile(f, "in.txt");
  EXPECT_EQ(f.fd, -1);
  // On its own this would give ErrInvalidDrive, but the earlier path error is still pending.
  ChangeDir("Q:");
  EXPECT_EQ(IoResult(), ErrPathNotFound);  // the first error is kept
  EXPECT_EQ(IoResult(), 0);
  OpenTextFile(f, "in.txt");
  ASSERT_GE(f.fd, 0);
  ChangeDir("nothere");
  Str255 line = "junk";
  // With an error pending, ReadLine clears the line and takes nothing from the file. That is why
  // the next read, after IoResult, still gets "line".
  ReadLine(f, line);
  EXPECT_TRUE(line.Empty());
  EXPECT_EQ(IoResult(), ErrPathNotFound);
  ReadLine(f, line);
  EXPECT_EQ(line, "line");
  CloseTextFile(f);
  EXPECT_EQ(IoResult(), 0);
  SetIoChecking(true);
  ChangeDir("list");
  EXPECT_EQ(CurrentDir(0), "C:\\list");
}

// Each EXPECT_EXIT runs its statement in a child process, so changes of directory or checking mode
// made there do not reach the next one. The messages are regular expressions: four backslashes in
// the source stand for one in the output. The exit code equals the runtime error number, and a
// relative name is reported as a full DOS path.
TEST_F(DosDeathTest, FatalErrorsReportAndExit) {
  fs::create_directories(c_ + "/WORK");
  ChangeDir("WORK");
  EXPECT_EXIT(ChangeDir("GONE"), ::testing::ExitedWithCode(3),
              "Runtime error 3 at ChangeDir C:\\\\WORK\\\\GONE\n");
  EXPECT_EXIT(ChangeDir("Q:\\X"), ::testing::ExitedWithCode(15),
              "Runtime error 15 at ChangeDir Q:\\\\X");
  EXPECT_EXIT(
      {
        TextFile f;
        OpenTextFile(f, "missing.txt");
      },
      ::testing::ExitedWithCode(2), "Runtime error 2 at OpenTextFile C:\\\\WORK\\\\missing.txt");
  // An error left pending while checking was off stops the next checked operation.
  EXPECT_EXIT(
      {
        SetIoChecking(false);
        ChangeDir("GONE");
        SetIoChecking(true);
        ChangeDir("..");
      },
      ::testing::ExitedWithCode(3), "Runtime error 3 at ChangeDir");
  EXPECT_EXIT(RunError(152, "ReadLine", "E:\\X"), ::testing::ExitedWithCode(152),
              "Runtime error 152 at ReadLine E:");
  EXPECT_EXIT(Terminate(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
