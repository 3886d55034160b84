// PKZIP's updates of an archive that is there: what PKUNZIP's reader refuses
// is refused before anything is rewritten, and the archive stays as it was
// to the byte; an archive split over several files is refused as not
// supported; an update writes the file the user named, through a symbolic
// link, and into the same file when it has other hard links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/harness/harness.h"
#include "tests/hostile_support.h"

namespace {

using namespace archive_tools;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One update as the user types it, on the archive a.zip in the scratch
// directory, which also holds the files 0, A.TXT and new.txt.
struct UpdateCase {
  const char* name;
  std::vector<std::string> args;
};

const UpdateCase Updates[] = {
    {"Add", {"a.zip", "new.txt"}},
    {"Delete", {"-d", "a.zip", "*.*"}},
    {"Move", {"-m", "a.zip", "new.txt"}},
    {"Update", {"-u", "a.zip", "new.txt", "0"}},
    {"Freshen", {"-f", "a.zip", "0", "A.TXT"}},
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.name;
}

class PkzipUpdate : public ScratchTest {};

namespace fs = std::filesystem;

std::vector<std::string> PkzipArgs(const UpdateCase& u) {
  std::vector<std::string> args = {Pkzip()};
  args.insert(args.end(), u.args.begin(), u.args.end());
  return args;
}

// ---- What the reader refuses, no update takes -------------------------------

struct RefusedCase {
  const char* kind;  // of archive_tools::HostileZipBuilder
  const char* said;  // the reader's reason, named for the members
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.kind;
}

class Laundering : public PkzipUpdate,
                   public ::testing::WithParamInterface<std::tuple<RefusedCase, UpdateCase>> {};

TEST_P(Laundering, IsRefusedWithTheReadersMessageAndTheArchiveIsUntouched) {
  const RefusedCase& c = std::get<0>(GetParam());
  Write("build.py", HostileZipBuilder);
  Result b = RunTool({"python3", "build.py", c.kind, "a.zip"}, dir_);
  ASSERT_EQ(b.code, 0) << b.all();
  Write("0", "a file of the name of a member\n");
  Write("A.TXT", "another one\n");
  Write("new.txt", "a new file\n");
  std::string before = Read("a.zip");
  std::vector<std::string> entries = Entries();
  // The reader refuses it ...
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  ASSERT_EQ(t.code, 2) << t.all();
  // ... and so does every update, with the reader's words.
  Result r = RunTool(PkzipArgs(std::get<1>(GetParam())), dir_);
  EXPECT_EQ(r.code, 2) << r.all();
  EXPECT_TRUE(Contains(r.err, c.said)) << r.all();
  EXPECT_TRUE(Contains(r.err, "a.zip is damaged - not changed")) << r.all();
  EXPECT_TRUE(Read("a.zip") == before) << "the archive was rewritten: " << r.all();
  EXPECT_EQ(Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Laundering,
    ::testing::Combine(
        ::testing::Values(RefusedCase{"shared", "overlapped components (possible zip bomb)"},
                          RefusedCase{"quoted", "overlapped components (possible zip bomb)"},
                          RefusedCase{"stored", "overlapped components (possible zip bomb)"},
                          RefusedCase{"extra", "data run past the end of the members - refused"},
                          RefusedCase{"name", "local header names another member - refused"},
                          RefusedCase{"sizes", "local header gives other sizes - refused"}),
        ::testing::ValuesIn(Updates)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).kind) + "_" + std::get<1>(info.param).name;
    });

// ---- A split archive is not supported ------------------------------------------

class SplitArchive : public PkzipUpdate, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(SplitArchive, IsRefusedAsNotSupportedAndLeftAsItIs) {
  Write("big.bin", RandomBytes(200000, 7));
  Result z = RunTool({"zip", "-q", "-s", "64k", "a.zip", "big.bin"}, dir_);
  ASSERT_EQ(z.code, 0) << z.all();
  Write("0", "0\n");
  Write("A.TXT", "a\n");
  Write("new.txt", "new\n");
  std::string before = Read("a.zip");
  std::vector<std::string> entries = Entries();
  Result r = RunTool(PkzipArgs(GetParam()), dir_);
  EXPECT_EQ(r.code, 1) << r.all();
  EXPECT_TRUE(
      Contains(r.err, "a.zip is a split (multi-volume) archive - not supported, not changed"))
      << r.all();
  EXPECT_TRUE(Read("a.zip") == before);
  EXPECT_EQ(Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Updates, SplitArchive, ::testing::ValuesIn(Updates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PkzipUpdate, ASplitArchiveIsNotSupportedByTheReaderNorTheListing) {
  Write("big.bin", RandomBytes(200000, 7));
  ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "a.zip", "big.bin"}, dir_).code, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{Pkunzip(), "-t", "a.zip"},
                                               {Pkunzip(), "-o", "a.zip", "out/"},
                                               {Pkunzip(), "-v", "a.zip"},
                                               {Pkzip(), "-v", "a.zip"}}) {
    Result r = RunTool(args, dir_);
    EXPECT_EQ(r.code, 1) << args[1] << ": " << r.all();
    EXPECT_TRUE(Contains(r.err, "a.zip is a split (multi-volume) archive - not supported"))
        << r.all();
  }
  EXPECT_FALSE(Exists("out"));
}

// ---- -m takes the directories it emptied along ----------------------------------

TEST_F(PkzipUpdate, MoveRemovesEveryDirectoryItEmptiedAndArchived) {
  Write("w/a.txt", "a");
  Write("w/sub/b.txt", "b");
  Write("w/sub/deeper/c.txt", "c");
  fs::create_directories(Path("w/empty/inner"));
  Write("w/kept/k.txt", "k");
  ASSERT_EQ(symlink("..", Path("w/kept/up").c_str()), 0);
  Write("other/o.txt", "o");
  Result r = RunTool({Pkzip(), "-m", "m.zip", "w", "other/o.txt"}, dir_);
  EXPECT_EQ(r.code, 1) << r.all();  // the link is named and left
  EXPECT_TRUE(Contains(r.err, "up is a link to a directory - not followed, skipped")) << r.all();
  // What was emptied is gone; the directory holding what was left stays,
  // and so does the directory of a file named alone.
  EXPECT_EQ(TreeOf(""), (std::map<std::string, std::string>{{"m.zip", Read("m.zip")},
                                                            {"other", "<dir>"},
                                                            {"w", "<dir>"},
                                                            {"w/kept", "<dir>"},
                                                            {"w/kept/up", "-> .."}}));
  Result z = RunTool({"unzip", "-Z1", "m.zip"}, dir_);
  EXPECT_EQ(z.out,
            "w/a.txt\nw/kept/k.txt\nw/sub/b.txt\nw/sub/deeper/c.txt\nother/o.txt\n"
            "w/empty/inner/\nw/empty/\n");
  // A directory moved whole is gone whole.
  Write("v/x/y.txt", "y");
  Result all = RunTool({Pkzip(), "-m", "m.zip", "v"}, dir_);
  EXPECT_EQ(all.code, 0) << all.all();
  EXPECT_FALSE(Exists("v"));
}

// ---- Updates of archives the peers wrote -----------------------------------------

// Every member of an archive in archive order, as Python's zipfile reads
// it: "name=content" and, for a member whose extra fields PKZIP wrote anew,
// its extra field ids ("name ids=0x5455").
constexpr const char* ReadMembers = R"PY(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    data = z.read(i)
    print(i.filename + '=' + (data.decode() if len(data) < 100 else '%d bytes' % len(data)))
    if i.filename in sys.argv[2:]:
        ids, at = [], 0
        while at + 4 <= len(i.extra):
            fid, n = struct.unpack('<HH', i.extra[at:at + 4])
            ids.append(hex(fid))
            at += 4 + n
        print(i.filename + ' ids=' + ','.join(ids))
)PY";

// An update on a.zip made of a.txt, b.txt and c.txt ("first a" ...); then
// b.txt became "second b", newer, and d.txt ("new d") appeared.
struct PeerUpdate {
  const char* name;
  std::vector<std::string> args;       // after PKZIP, on a.zip
  std::vector<std::string> members;    // "name=content" in archive order
  std::vector<std::string> goneFiles;  // removed by -m
};

void PrintTo(const PeerUpdate& c, std::ostream* os) {
  *os << c.name;
}

const PeerUpdate PeerUpdates[] = {
    {"Add",
     {"a.zip", "b.txt", "d.txt"},
     {"a.txt=first a", "b.txt=second b", "c.txt=first c", "d.txt=new d"},
     {}},
    {"Update",
     {"-u", "a.zip", "a.txt", "b.txt", "d.txt"},
     {"a.txt=first a", "b.txt=second b", "c.txt=first c", "d.txt=new d"},
     {}},
    {"Freshen",
     {"-f", "a.zip", "a.txt", "b.txt", "d.txt"},
     {"a.txt=first a", "b.txt=second b", "c.txt=first c"},
     {}},
    {"Delete", {"-d", "a.zip", "b.txt"}, {"a.txt=first a", "c.txt=first c"}, {}},
    {"Move",
     {"-m", "a.zip", "b.txt", "d.txt"},
     {"a.txt=first a", "b.txt=second b", "c.txt=first c", "d.txt=new d"},
     {"b.txt", "d.txt"}},
};

class PeerArchive : public PkzipUpdate {
 protected:
  // The three files, and a.zip made of them by the shell command make.
  void MakeArchive(const std::string& make) {
    Write("a.txt", "first a");
    Write("b.txt", "first b");
    Write("c.txt", "first c");
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) SetTime(f, 1600000000);
    Result m = RunTool({"bash", "-c", make}, dir_);
    ASSERT_EQ(m.code, 0) << make << ": " << m.all();
    Write("b.txt", "second b");
    Write("d.txt", "new d");
    SetTime("b.txt", 1600007200);
  }
  void SetTime(const std::string& rel, time_t t) const {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0) << rel;
  }
  Result Update(const PeerUpdate& u, const std::string& archive = "a.zip") {
    std::vector<std::string> args = {Pkzip()};
    for (const std::string& a : u.args) args.push_back(a == "a.zip" ? archive : a);
    return RunTool(args, dir_);
  }
  // The archive's members, and the extra field ids of b.txt.
  std::vector<std::string> MembersOf(const std::string& rel) {
    Write(".read.py", ReadMembers);
    Result r = RunTool({"python3", ".read.py", rel, "b.txt"}, dir_);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (r.code != 0) lines.push_back("zipfile failed: " + r.err);
    return lines;
  }
  // unzip -t without a warning, 7zz t and zipfile's testzip all pass.
  ::testing::AssertionResult PeersRead(const std::string& rel) {
    Result u = RunTool({"unzip", "-tq", rel}, dir_);
    if (u.code != 0) return ::testing::AssertionFailure() << "unzip -t: " << u.all();
    Result s = RunTool({"7zz", "t", rel}, dir_);
    if (s.code != 0) return ::testing::AssertionFailure() << "7zz t: " << s.all();
    Result p = RunTool({"python3", "-c",
                        "import sys, zipfile\n"
                        "sys.exit(0 if zipfile.ZipFile(sys.argv[1]).testzip() is None else 1)",
                        rel},
                       dir_);
    if (p.code != 0) return ::testing::AssertionFailure() << "zipfile: " << p.all();
    return ::testing::AssertionSuccess();
  }
  // What an update is expected to leave: the members, b.txt's extra
  // fields only PKZIP's own when it was replaced.
  std::vector<std::string> Expected(const PeerUpdate& u) {
    std::vector<std::string> lines;
    for (const std::string& m : u.members) {
      lines.push_back(m);
      if (m == "b.txt=second b") lines.push_back("b.txt ids=0x5455");
    }
    return lines;
  }
  void ExpectFilesGone(const PeerUpdate& u) {
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      bool gone = std::find(u.goneFiles.begin(), u.goneFiles.end(), f) != u.goneFiles.end();
      EXPECT_EQ(Exists(f), !gone) << f;
    }
  }
};

// A program stub for a self-extractor: a shell script and some padding.
const std::string Stub =
    std::string("#!/bin/sh\necho this archive extracts itself\nexit 0\n") + std::string(200, '\0');

struct PeerKind {
  const char* name;
  const char* make;  // a shell command that writes a.zip of a.txt, b.txt, c.txt
  bool stub;         // the archive stands after Stub
  int code;          // PKZIP's exit code for the update
};

void PrintTo(const PeerKind& c, std::ostream* os) {
  *os << c.name;
}

class PeerUpdated : public PeerArchive,
                    public ::testing::WithParamInterface<std::tuple<PeerKind, PeerUpdate>> {};

TEST_P(PeerUpdated, KeepsTheOrderTheStubAndEveryByteAndThePeersReadIt) {
  const PeerKind& kind = std::get<0>(GetParam());
  const PeerUpdate& u = std::get<1>(GetParam());
  const std::string stub = kind.stub ? Stub : "";
  Write("stub", stub);
  MakeArchive(kind.make);
  Result r = Update(u);
  EXPECT_EQ(r.code, kind.code) << r.all();
  if (kind.code == 1) {
    EXPECT_TRUE(Contains(r.err, "a.zip: " + std::to_string(stub.size()) +
                                    " extra bytes at beginning or within zipfile - offsets "
                                    "corrected"))
        << r.all();
  }
  EXPECT_EQ(MembersOf("a.zip"), Expected(u));
  EXPECT_TRUE(PeersRead("a.zip"));
  EXPECT_TRUE(Read("a.zip").substr(0, stub.size()) == stub) << "the stub is gone";
  ExpectFilesGone(u);
}

const PeerKind PeerKinds[] = {
    {"InfoZip", "zip -q a.zip a.txt b.txt c.txt", false, 0},
    {"InfoZipStored", "zip -q0 a.zip a.txt b.txt c.txt", false, 0},
    {"SevenZip", "7zz a -bd -tzip a.zip a.txt b.txt c.txt >/dev/null", false, 0},
    {"Python",
     "python3 -c \"import zipfile\nwith zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
     " for n in ['a.txt','b.txt','c.txt']: z.write(n)\"",
     false, 0},
    {"PythonStreamed",
     "python3 -c \"import zipfile,sys\nwith "
     "zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) as z:\n"
     " for n in ['a.txt','b.txt','c.txt']: z.write(n)\" | cat > a.zip",
     false, 0},
    // A self-extractor whose offsets count the stub (zip -A) ...
    {"InfoZipStubAdjusted",
     "zip -q b.zip a.txt b.txt c.txt && cat stub b.zip > a.zip && zip -qA a.zip && rm b.zip", true,
     0},
    // ... and ones whose offsets do not: read with a warning, written right.
    {"InfoZipStubUnadjusted",
     "zip -q b.zip a.txt b.txt c.txt && cat stub b.zip > a.zip && rm b.zip", true, 1},
    {"SevenZipStubUnadjusted",
     "7zz a -bd -tzip b.zip a.txt b.txt c.txt >/dev/null && cat stub b.zip > a.zip && rm b.zip",
     true, 1},
    // Python counts a stub written before the archive in its offsets.
    {"PythonStubAdjusted",
     "python3 -c \"import zipfile\nf = open('a.zip','wb'); f.write(open('stub','rb').read())\n"
     "with zipfile.ZipFile(f,'w',zipfile.ZIP_DEFLATED) as z:\n"
     " for n in ['a.txt','b.txt','c.txt']: z.write(n)\"",
     true, 0},
};

INSTANTIATE_TEST_SUITE_P(Peers, PeerUpdated,
                         ::testing::Combine(::testing::ValuesIn(PeerKinds),
                                            ::testing::ValuesIn(PeerUpdates)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// PKUNZIP reads a self-extractor whose offsets were never adjusted as
// unzip does: with a warning, exit 1, and the same files.
class StubReader : public PeerArchive, public ::testing::WithParamInterface<PeerKind> {};

TEST_P(StubReader, AStubWhoseOffsetsWereNeverAdjustedIsReadWithAWarning) {
  Write("stub", Stub);
  MakeArchive(GetParam().make);
  const std::string warning = "a.zip: " + std::to_string(Stub.size()) +
                              " extra bytes at beginning or within zipfile - offsets corrected";
  for (const std::vector<std::string>& args : {std::vector<std::string>{Pkunzip(), "-t", "a.zip"},
                                               {Pkunzip(), "-v", "a.zip"},
                                               {Pkunzip(), "-o", "a.zip", "pk/"},
                                               {Pkzip(), "-v", "a.zip"}}) {
    Result r = RunTool(args, dir_);
    EXPECT_EQ(r.code, 1) << args[1] << ": " << r.all();
    EXPECT_TRUE(Contains(r.err, warning)) << r.all();
  }
  Result u = RunTool({"unzip", "-q", "a.zip", "-d", "uz"}, dir_);
  EXPECT_EQ(u.code, 1) << u.all();
  EXPECT_TRUE(Contains(u.all(), "extra bytes at beginning or within zipfile")) << u.all();
  EXPECT_EQ(TreeOf("pk"), TreeOf("uz"));
  EXPECT_EQ(TreeOf("pk").size(), 3u);
}

std::vector<PeerKind> Unadjusted() {
  std::vector<PeerKind> kinds;
  for (const PeerKind& k : PeerKinds)
    if (k.code == 1) kinds.push_back(k);
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Peers, StubReader, ::testing::ValuesIn(Unadjusted()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Archives that are links ----------------------------------------------------

struct LinkCase {
  const char* name;
  const char* make;  // makes a.zip, a link to the archive peer.zip holds
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkedArchive : public PeerArchive,
                      public ::testing::WithParamInterface<std::tuple<LinkCase, PeerUpdate>> {};

TEST_P(LinkedArchive, TheUpdateGoesIntoTheFileTheUserNamedAndTheLinksStay) {
  const LinkCase& link = std::get<0>(GetParam());
  const PeerUpdate& u = std::get<1>(GetParam());
  MakeArchive(std::string("mkdir d && zip -qX d/peer.zip a.txt b.txt c.txt && ") + link.make);
  struct stat before;
  ASSERT_EQ(lstat(Path("a.zip").c_str(), &before), 0);
  Result r = Update(u);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(MembersOf("d/peer.zip"), Expected(u));
  EXPECT_TRUE(PeersRead("d/peer.zip"));
  struct stat after, target;
  ASSERT_EQ(lstat(Path("a.zip").c_str(), &after), 0);
  ASSERT_EQ(stat(Path("d/peer.zip").c_str(), &target), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "a.zip is no longer what it was";
  if (S_ISLNK(before.st_mode)) {
    EXPECT_EQ(fs::read_symlink(Path("a.zip")).string(),
              link.name[0] == 'A' ? Path("d/peer.zip") : "d/peer.zip");
  } else {
    // One file under both names, its links kept; the kept copy named and gone.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(target.st_ino, before.st_ino);
    EXPECT_EQ(target.st_nlink, 2u);
    EXPECT_TRUE(Contains(r.out,
                         "Copying: the new archive into a.zip (2 links); until that is "
                         "done it is also a.zip.new-"))
        << r.all();
  }
  EXPECT_EQ(Entries("d"), std::vector<std::string>{"peer.zip"});
  for (const std::string& e : Entries()) EXPECT_EQ(e.find(".zip."), std::string::npos) << e;
  ExpectFilesGone(u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedArchive,
    ::testing::Combine(::testing::Values(LinkCase{"Symlink", "ln -s d/peer.zip a.zip"},
                                         LinkCase{"AbsoluteSymlink",
                                                  "ln -s \"$PWD/d/peer.zip\" a.zip"},
                                         LinkCase{"HardLink", "ln d/peer.zip a.zip"}),
                       ::testing::ValuesIn(PeerUpdates)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A kill at any moment of the copy into a hard-linked archive leaves the
// whole new archive under one of the two names.
TEST_F(PeerArchive, AKillWhileAHardLinkedArchiveIsCopiedLosesNeitherArchive) {
  MakeArchive("zip -qX a.zip a.txt b.txt c.txt && ln a.zip other.zip");
  Write("big.bin", RandomBytes(32 << 20, 3));
  harness::Terminal t;
  t.Start(Pkzip(), {"a.zip", "big.bin"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("Copying:", 60000)) << t.Dump();
  t.Signal(SIGKILL);
  t.WaitExit(20000);
  std::vector<std::string> kept;
  for (const std::string& e : Entries())
    if (e.rfind("a.zip.new-", 0) == 0) kept.push_back(e);
  ASSERT_LE(kept.size(), 1u);
  std::string whole = kept.empty() ? "a.zip" : kept[0];
  EXPECT_TRUE(PeersRead(whole)) << whole;
  EXPECT_EQ(MembersOf(whole),
            (std::vector<std::string>{"a.txt=first a", "b.txt=first b",
                                      "b.txt ids=", "c.txt=first c", "big.bin=33554432 bytes"}));
}

// Without unnamed files the new archive is written under a hidden name, and
// a hard-linked archive still gets it copied in.
TEST_F(PeerArchive, AHardLinkedArchiveIsUpdatedInPlaceWithoutUnnamedFiles) {
  MakeArchive("zip -qX a.zip a.txt b.txt c.txt && ln a.zip other.zip");
  struct stat before;
  ASSERT_EQ(stat(Path("a.zip").c_str(), &before), 0);
  Result r = RunTool(
      {std::string(BKD_DRIVERS_DIR) + "/refusal_driver", "tmpfile", Pkzip(), "a.zip", "d.txt"},
      dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_TRUE(Contains(r.out, "until that is done it is also a.zip.new-")) << r.all();
  struct stat after;
  ASSERT_EQ(stat(Path("other.zip").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(MembersOf("other.zip"),
            (std::vector<std::string>{"a.txt=first a", "b.txt=first b",
                                      "b.txt ids=", "c.txt=first c", "d.txt=new d"}));
  for (const std::string& e : Entries()) EXPECT_EQ(e.find(".zip."), std::string::npos) << e;
}

// A disk too full for the copy into a hard-linked archive stops before the
// archive is touched: both names keep the old archive, nothing is left.
TEST_F(PeerArchive, AFullDiskBeforeTheCopyIntoAHardLinkedArchiveLeavesItAsItWas) {
  hostile::Tmpfs disk(Path("disk"), "1000k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
  Write("disk/old.bin", RandomBytes(300 << 10, 5));
  Write("new.bin", RandomBytes(300 << 10, 6));
  ASSERT_EQ(RunTool({"zip", "-qj", "disk/a.zip", "disk/old.bin"}, dir_).code, 0);
  ASSERT_EQ(link(Path("disk/a.zip").c_str(), Path("disk/other.zip").c_str()), 0);
  fs::remove(Path("disk/old.bin"));
  std::string before = Read("disk/a.zip");
  Result r = RunTool({Pkzip(), "disk/a.zip", "new.bin"}, dir_);
  EXPECT_EQ(r.code, 4) << r.all();
  EXPECT_TRUE(Contains(r.err,
                       "cannot write disk/a.zip: No space left on device - archive not "
                       "changed"))
      << r.all();
  EXPECT_TRUE(Read("disk/a.zip") == before);
  EXPECT_EQ(Entries("disk"), (std::vector<std::string>{"a.zip", "other.zip"}));
  struct stat st;
  ASSERT_EQ(stat(Path("disk/other.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

}  // namespace
