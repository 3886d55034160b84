// Archives built to write far more than they hold: members whose data
// overlap (Fifield's construction, quoted and stored), fifty central entries
// sharing one local header, and local headers that disagree with the central
// directory. PKUNZIP refuses such members in extraction, testing and listing
// as Info-ZIP's unzip does; no archive that zip, 7zz, Python or PKZIP write
// is refused. The hostile archives are laid out by a small Python script
// (archive_tools::HostileZipBuilder).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

constexpr const char* Overlap = "overlapped components (possible zip bomb)";

struct BombCase {
  const char* kind;
  std::size_t members;
  const char* said;        // what PKUNZIP names as the reason, in every refusal
  bool oracleSaysOverlap;  // unzip -t reports overlapped components
};

void PrintTo(const BombCase& c, std::ostream* os) {
  *os << c.kind;
}

class Bomb : public ScratchTest, public ::testing::WithParamInterface<BombCase> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Write("build.py", HostileZipBuilder);
    Result b = RunTool({"python3", "build.py", GetParam().kind, "a.zip"}, dir_);
    ASSERT_EQ(b.code, 0) << b.all();
  }
};

TEST_P(Bomb, IsRefusedInTestExtractionAndListing) {
  const BombCase& c = GetParam();
  // The oracle: Info-ZIP's unzip finds fault with the archive too.
  Result oracle = RunTool({"unzip", "-t", "a.zip"}, dir_);
  EXPECT_NE(oracle.code, 0) << oracle.all();
  if (c.oracleSaysOverlap) {
    EXPECT_NE(oracle.all().find(Overlap), std::string::npos) << oracle.all();
  }

  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  EXPECT_EQ(t.code, 2) << t.all();
  EXPECT_NE(t.out.find(c.said), std::string::npos) << t.all();
  EXPECT_NE(t.out.find(std::to_string(c.members) + " damaged member(s) in a.zip"),
            std::string::npos)
      << t.all();
  EXPECT_EQ(t.out.find("No errors detected"), std::string::npos) << t.all();

  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  EXPECT_EQ(x.code, 2) << x.all();
  EXPECT_NE(x.err.find(c.said), std::string::npos) << x.all();
  EXPECT_EQ(TreeOf("out"), (std::map<std::string, std::string>{})) << x.all();

  Result v = RunTool({Pkunzip(), "-v", "a.zip"}, dir_);
  EXPECT_EQ(v.code, 2) << v.all();
  EXPECT_NE(v.err.find(c.said), std::string::npos) << v.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bomb,
    ::testing::Values(BombCase{"quoted", 20, Overlap, true},  // 2.7 KB that would write 20 MB
                      BombCase{"shared", 50, Overlap,
                               true},  // 50 central entries, one local header
                      BombCase{"sharedname", 50, Overlap, true},  // the same, all of one name
                      BombCase{"stored", 2, Overlap, true},
                      BombCase{"extra", 1, "data run past the end of the members - refused", true},
                      BombCase{"name", 1, "local header names another member - refused", false},
                      BombCase{"sizes", 1, "local header gives other sizes - refused", false}),
    [](const auto& info) { return std::string(info.param.kind); });

// Archives as archivers write them: none is refused, and PKUNZIP extracts
// what Info-ZIP's unzip extracts.
struct GoodCase {
  const char* name;
  const char* make;  // a shell command that writes a.zip from the files in src/
};

void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.name;
}

class Legitimate : public ScratchTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(Legitimate, IsNeitherRefusedNorChanged) {
  Write("src/small.txt", "small\n");
  Write("src/sub/text.txt", std::string(5000, 'x') + "end\n");
  Write("src/empty.txt", "");
  Result m = RunTool({"bash", "-c", std::string("cd src && ") + GetParam().make}, dir_, "",
                     {"PKZIP=" + Pkzip()});
  ASSERT_EQ(m.code, 0) << m.all();
  // unzip warns of an empty archive (exit 1); 7zz passes it.
  Result oracle = RunTool({"unzip", "-t", "a.zip"}, dir_);
  EXPECT_LE(oracle.code, 1) << oracle.all();
  Result seven = RunTool({"7zz", "t", "a.zip"}, dir_);
  EXPECT_EQ(seven.code, 0) << seven.all();
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  EXPECT_EQ(t.code, 0) << t.all();
  EXPECT_NE(t.out.find("No errors detected in a.zip"), std::string::npos) << t.all();
  Result v = RunTool({Pkunzip(), "-v", "a.zip"}, dir_);
  EXPECT_EQ(v.code, 0) << v.all();
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "pk/"}, dir_);
  EXPECT_EQ(x.code, 0) << x.all();
  Result u = RunTool({"unzip", "-q", "-o", "a.zip", "-d", "uz"}, dir_);
  EXPECT_LE(u.code, 1) << u.all();
  EXPECT_EQ(TreeOf("pk"), TreeOf("uz")) << x.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Legitimate,
    ::testing::Values(
        GoodCase{"InfoZip", "zip -qr ../a.zip ."},
        GoodCase{"InfoZipZip64", "zip -qr -fz ../a.zip ."},
        GoodCase{"InfoZipStreamed", "cat sub/text.txt | zip -q - - > ../a.zip"},
        GoodCase{"InfoZipComment", "zip -qr ../a.zip . && echo 'a comment PK' | zip -qz ../a.zip"},
        GoodCase{"InfoZipWithPrefix",
                 "zip -qr ../b.zip . && (head -c 3000 /dev/zero; cat ../b.zip) > ../a.zip && zip "
                 "-qA ../a.zip"},
        GoodCase{"TrailingBytes", "zip -qr ../a.zip . && printf 'trailing bytes' >> ../a.zip"},
        GoodCase{"CommentHoldingTheEndSignature",
                 "zip -qr ../a.zip . && printf 'PK\\005\\006 x' | zip -qz ../a.zip"},
        GoodCase{"SevenZip", "7zz a -bd -tzip ../a.zip . >/dev/null"},
        GoodCase{"SevenZipStored", "7zz a -bd -tzip -mx0 ../a.zip . >/dev/null"},
        GoodCase{
            "Python",
            "python3 -c \"import zipfile,os\nwith "
            "zipfile.ZipFile('../a.zip','w',zipfile.ZIP_DEFLATED) "
            "as z:\n for d,_,fs in os.walk('.'):\n  for f in fs: z.write(os.path.join(d,f))\""},
        GoodCase{"PythonZip64",
                 "python3 -c \"import zipfile\nwith "
                 "zipfile.ZipFile('../a.zip','w',zipfile.ZIP_DEFLATED) "
                 "as z:\n for n in ['small.txt','sub/text.txt']:\n  with "
                 "z.open(n,'w',force_zip64=True) as "
                 "f: f.write(open(n,'rb').read())\""},
        GoodCase{"PythonDataDescriptors",
                 "python3 -c \"import zipfile,sys\nwith "
                 "zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) "
                 "as z:\n z.write('small.txt'); z.write('sub/text.txt')\" | cat > ../a.zip"},
        GoodCase{"PythonEmpty",
                 "python3 -c \"import zipfile\nzipfile.ZipFile('../a.zip','w').close()\""},
        GoodCase{"Pkzip", "\"$PKZIP\" ../a.zip small.txt sub/text.txt empty.txt >/dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
