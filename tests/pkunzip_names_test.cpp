// Member names and times as the peer that made the archive means them:
// archives built by Info-ZIP's zip, 7-Zip and Python's zipfile, extracted
// by PKUNZIP and by the peer's own extractor, and the two trees compared
// (names as bytes, contents, modification times to the second).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using archive_tools::Pkunzip;
using archive_tools::Result;
using archive_tools::RunTool;
using archive_tools::ScratchTest;
namespace fs = std::filesystem;

// Builds the archive a.zip in the scratch directory.
enum class Maker {
  ZipOfUnixBytes,     // zip of a file whose name holds the byte 0xE9 (not UTF-8)
  ZipWithTimestamp,   // zip of a file with an odd second (extended timestamp)
  SevenWithNtfsTime,  // 7zz of a file with an odd second (NTFS field only)
  PythonUtf8,         // zipfile: a UTF-8 name (flagged), DOS time only
  PythonInvalidUtf8,  // zipfile, then one flagged name made invalid UTF-8
  PythonDosCodePage,  // zipfile, made by DOS, a code page 437 name
  PythonUxTime,       // zipfile, an odd second in the old Unix field (0x5855) only
};
enum class Peer { Unzip, Seven, None };

struct NameCase {
  const char* name;
  Maker maker;
  Peer peer;  // whose extraction ours must equal
  // What our extraction must hold where the peer's differs (or None):
  // names as bytes and contents.
  std::map<std::string, std::string> expected;
  const char* shown;  // a name as -v lists it (ASCII), or ""
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

// A zipfile script: members (name, content, made by[, extra fields]) at
// 2020-01-02 03:04:06,
// then every "from" byte string replaced by "to" in the archive.
constexpr const char* PythonMaker = R"PY(
import sys, zipfile
out, members, patch = sys.argv[1], eval(sys.argv[2]), eval(sys.argv[3])
with zipfile.ZipFile(out, 'w') as z:
    for m in members:
        name, data, system = m[:3]
        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
        info.create_system = system
        if len(m) > 3:
            info.extra = m[3]
        z.writestr(info, data)
d = open(out, 'rb').read()
for a, b in patch:
    d = d.replace(a, b)
open(out, 'wb').write(d)
)PY";

class PkunzipNamesBase : public ScratchTest {
 protected:
  // Writes src/NAME with content and the time 2023-03-04 05:06:07 (UTC).
  void Source(const std::string& name, const std::string& content) {
    Write("src/" + name, content);
    timespec t[2] = {{1677906367, 500000000}, {1677906367, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("src/" + name).c_str(), t, 0), 0);
  }
  void Python(const std::string& members, const std::string& patch) {
    Result r = RunTool({"python3", "-c", PythonMaker, Path("a.zip"), members, patch}, dir_);
    ASSERT_EQ(r.code, 0) << r.all();
  }
  void Make(Maker m) {
    Result r;
    switch (m) {
      case Maker::ZipOfUnixBytes:
        Source("lat\xE9in.txt", "bytes of a Unix name\n");
        Source("plain.txt", "plain\n");
        r = RunTool({"zip", "-q", "../a.zip", "lat\xE9in.txt", "plain.txt"}, Path("src"));
        break;
      case Maker::ZipWithTimestamp:
        Source("odd.txt", "an odd second\n");
        r = RunTool({"zip", "-q", "../a.zip", "odd.txt"}, Path("src"));
        break;
      case Maker::SevenWithNtfsTime:
        Source("odd.txt", "an odd second\n");
        r = RunTool({"7zz", "a", "-bd", "-tzip", "../a.zip", "odd.txt"}, Path("src"));
        break;
      case Maker::PythonUtf8:
        return Python("[('na\\u00efve.txt', b'naive\\n', 3), ('d/x.txt', b'x', 3)]", "[]");
      case Maker::PythonInvalidUtf8:
        return Python("[('bad\\u00e9.txt', b'bad\\n', 3), ('good.txt', b'good\\n', 3)]",
                      "[('bad\\u00e9.txt'.encode(), b'bad\\xe9\\xe9.txt')]");
      case Maker::PythonDosCodePage:
        return Python("[('cafX.txt', b'dos\\n', 0)]", "[(b'cafX.txt', b'caf\\x82.txt')]");
      case Maker::PythonUxTime:
        // "UX", 8 bytes: the access time, then the modification time.
        return Python(
            "[('ux.txt', b'ux\\n', 3, b'UX\\x08\\x00' + (1677906367).to_bytes(4, 'little') * 2)]",
            "[]");
    }
    ASSERT_EQ(r.code, 0) << r.all();
  }
  // Every file below rel: its path (bytes) to its content and its
  // modification time in nanoseconds.
  std::map<std::string, std::pair<std::string, long long>> TreeOf(const std::string& rel) const {
    std::map<std::string, std::pair<std::string, long long>> tree;
    for (const auto& e : fs::recursive_directory_iterator(Path(rel))) {
      if (!e.is_regular_file()) continue;
      struct stat st;
      stat(e.path().c_str(), &st);
      std::string name = fs::relative(e.path(), Path(rel)).string();
      tree[name] = {Read(rel + "/" + name),
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return tree;
  }
};

class PkunzipNames : public PkunzipNamesBase, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PkunzipNames, ExtractedAsThePeerMeansThem) {
  const NameCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Make(c.maker));
  Result ours = RunTool({Pkunzip(), "a.zip", "ours/"}, dir_);
  ASSERT_EQ(ours.code, 0) << ours.all();
  auto mine = TreeOf("ours");
  if (c.peer != Peer::None) {
    fs::create_directories(Path("theirs"));
    Result theirs = c.peer == Peer::Unzip
                        ? RunTool({"unzip", "-q", "../a.zip"}, Path("theirs"))
                        : RunTool({"7zz", "x", "-bd", "../a.zip"}, Path("theirs"));
    ASSERT_EQ(theirs.code, 0) << theirs.all();
    auto peer = TreeOf("theirs");
    if (c.expected.empty()) {
      EXPECT_EQ(mine, peer) << ours.all();
    }
    // Where the names differ on purpose, what both hold under one name
    // (the other members) is alike.
    for (const auto& [name, file] : peer) {
      if (mine.count(name)) {
        EXPECT_EQ(mine[name], file) << name;
      }
    }
  }
  if (!c.expected.empty()) {
    std::map<std::string, std::string> contents;
    for (const auto& [name, file] : mine) contents[name] = file.first;
    EXPECT_EQ(contents, c.expected) << ours.all();
  }
  if (*c.shown) {
    Result view = RunTool({Pkunzip(), "-v", "a.zip"}, dir_);
    std::size_t at = view.out.find(std::string(" ") + c.shown);
    ASSERT_NE(at, std::string::npos) << view.out;
    std::size_t end = at + 1 + std::strlen(c.shown);
    EXPECT_TRUE(end < view.out.size() && (view.out[end] == '\r' || view.out[end] == '\n'))
        << view.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PkunzipNames,
    ::testing::Values(
        // A name made on Unix without the UTF-8 flag is its stored bytes; the
        // byte that is no character shows as '?'.
        NameCase{"UnixNameIsItsBytes", Maker::ZipOfUnixBytes, Peer::Unzip, {}, "lat?in.txt"},
        // The extended timestamp's second, as today.
        NameCase{"ExtendedTimestamp", Maker::ZipWithTimestamp, Peer::Unzip, {}, ""},
        // 7-Zip keeps the exact time only in the NTFS field, to 100 ns.
        NameCase{"NtfsTime", Maker::SevenWithNtfsTime, Peer::Seven, {}, ""},
        NameCase{"FlaggedUtf8", Maker::PythonUtf8, Peer::Unzip, {}, ""},
        // A flagged name that is not UTF-8: its bytes escaped, the others as usual.
        NameCase{"InvalidUtf8Escaped",
                 Maker::PythonInvalidUtf8,
                 Peer::Unzip,
                 {{"bad#E9#E9.txt", "bad\n"}, {"good.txt", "good\n"}},
                 "bad#E9#E9.txt"},
        // Made by DOS: code page 437 (0x82 is e acute), written in UTF-8.
        // unzip writes ISO 8859-1 here and 7zz the byte as it is.
        NameCase{"DosNameIsCodePage437",
                 Maker::PythonDosCodePage,
                 Peer::None,
                 {{"caf\xC3\xA9.txt", "dos\n"}},
                 ""},
        // The old Unix field's second, as unzip reads it.
        NameCase{"OldUnixFieldTime", Maker::PythonUxTime, Peer::Unzip, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The front end reads the listing in code page 437 and writes the names
// tagged there into a list file: the '?' form of a name that is no UTF-8
// selects that member, which keeps its stored bytes on the disk.
TEST_F(PkunzipNamesBase, ShownFormOfAUnixNameSelectsIt) {
  ASSERT_NO_FATAL_FAILURE(Make(Maker::ZipOfUnixBytes));
  Write("names.lst", "lat?in.txt\r\n");
  Result r = RunTool({Pkunzip(), "a.zip", "out/", "@names.lst"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(Entries("out"), std::vector<std::string>{"lat\xE9in.txt"}) << r.all();
  EXPECT_EQ(Read("out/lat\xE9in.txt"), "bytes of a Unix name\n");
}
