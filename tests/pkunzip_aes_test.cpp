// 7-Zip's AES archives (WinZip AE-1 and AE-2, AES-256 and AES-128, deflated
// and stored) are tested and extracted with the password asked on the
// terminal, checked against 7zz as the oracle; a wrong password skips the
// member as for ZipCrypto; a member in a method PKUNZIP does not read is
// named with its method.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

using Tree = std::map<std::string, std::string>;

// Lines of numbers, 32 bytes exactly, and a few bytes: 7-Zip writes AE-2
// (no CRC) for the larger and may write AE-1 for the smallest.
Tree Files() {
  std::string lines;
  for (int i = 1; i <= 3000; ++i) lines += std::to_string(i) + "\n";
  return {{"big.txt", lines}, {"exact.txt", std::string(31, 'e') + "\n"}, {"tiny.txt", "hi\n"}};
}

struct AesCase {
  const char* name;
  std::vector<std::string> switches;  // for 7zz a
};

void PrintTo(const AesCase& c, std::ostream* os) {
  *os << c.name;
}

class SevenZipAes : public ScratchTest, public ::testing::WithParamInterface<AesCase> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    for (const auto& [name, content] : Files()) Write("src/" + name, content);
    std::vector<std::string> argv = {"7zz", "a", "-bd", "-tzip", "-psecret"};
    argv.insert(argv.end(), GetParam().switches.begin(), GetParam().switches.end());
    argv.insert(argv.end(), {"../a.zip", "big.txt", "exact.txt", "tiny.txt"});
    Result m = RunTool(argv, Path("src"));
    ASSERT_EQ(m.code, 0) << m.all();
    Result oracle = RunTool({"7zz", "t", "-psecret", "a.zip"}, dir_);
    ASSERT_EQ(oracle.code, 0) << oracle.all();
  }
  // Runs PKUNZIP on a terminal, typing each password when it is asked for;
  // the exit code, the screen in *screen.
  int RunWithPasswords(const std::vector<std::string>& args,
                       const std::vector<std::string>& passwords, std::string* screen) {
    harness::Terminal term;
    term.Start(Pkunzip(), args, {}, dir_);
    for (std::size_t k = 0; k < passwords.size(); ++k) {
      bool asked = term.WaitFor(
          [&] {
            std::string d = term.Dump();
            std::size_t count = 0;
            for (std::size_t at = d.find("Password for member"); at != std::string::npos;
                 at = d.find("Password for member", at + 1))
              ++count;
            return count > k;
          },
          30000);
      EXPECT_TRUE(asked) << term.Dump();
      if (!asked) break;
      term.Type(passwords[k] + "\r");
    }
    int code = term.WaitExit(30000);
    *screen = term.Dump();
    return code;
  }
};

TEST_P(SevenZipAes, TestsAndExtractsWithThePassword) {
  std::string screen;
  EXPECT_EQ(RunWithPasswords({"-t", "a.zip"}, {"secret"}, &screen), 0) << screen;
  EXPECT_NE(screen.find("No errors detected in a.zip (3 member(s) tested)"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("secret"), std::string::npos) << "the password was echoed\n" << screen;

  EXPECT_EQ(RunWithPasswords({"-o", "a.zip", "out/"}, {"secret"}, &screen), 0) << screen;
  EXPECT_EQ(TreeOf("out"), Files()) << screen;
  Result oracle = RunTool({"7zz", "x", "-bd", "-psecret", "-oseven", "a.zip"}, dir_);
  ASSERT_EQ(oracle.code, 0) << oracle.all();
  EXPECT_EQ(TreeOf("out"), TreeOf("seven"));
}

TEST_P(SevenZipAes, AWrongPasswordSkipsAsForZipCrypto) {
  std::string screen;
  EXPECT_EQ(RunWithPasswords({"-o", "a.zip", "out/"}, {"wrong", "wrong", "wrong"}, &screen), 1)
      << screen;
  EXPECT_NE(screen.find("big.txt: incorrect password - skipped"), std::string::npos) << screen;
  EXPECT_NE(screen.find("tiny.txt: incorrect password - skipped"), std::string::npos) << screen;
  EXPECT_EQ(TreeOf("out"), Tree{}) << screen;
}

// One byte changed in the encrypted data: the authentication code (or the
// inflating before it) finds it, and nothing of the member is left.
TEST_P(SevenZipAes, ChangedDataAreDamaged) {
  std::string zip = Read("a.zip");
  ASSERT_GT(zip.size(), 400u);
  zip[300] = static_cast<char>(zip[300] ^ 0x01);  // inside big.txt, the first member
  Write("a.zip", zip);
  std::string screen;
  EXPECT_EQ(RunWithPasswords({"-t", "a.zip"}, {"secret"}, &screen), 2) << screen;
  EXPECT_NE(screen.find("1 damaged member(s) in a.zip"), std::string::npos) << screen;
  EXPECT_EQ(RunWithPasswords({"-o", "a.zip", "out/"}, {"secret"}, &screen), 2) << screen;
  EXPECT_NE(screen.find("big.txt: "), std::string::npos) << screen;
  Tree expected = Files();
  expected.erase("big.txt");
  EXPECT_EQ(TreeOf("out"), expected) << screen;
}

INSTANTIATE_TEST_SUITE_P(Cases, SevenZipAes,
                         ::testing::Values(AesCase{"Aes256Deflated", {"-mem=AES256"}},
                                           AesCase{"Aes128Deflated", {"-mem=AES128"}},
                                           AesCase{"Aes192Deflated", {"-mem=AES192"}},
                                           AesCase{"Aes256Stored", {"-mem=AES256", "-mx0"}},
                                           AesCase{"Aes128Stored", {"-mem=AES128", "-mx0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with ZipCrypto from Info-ZIP's zip: the message is the one AES
// members get. ZipCrypto's header ends in one check byte, which a wrong
// password matches now and then (the data then fail their CRC), so the
// password typed is one whose decrypted check byte matches neither the
// CRC's high byte nor the time's (the two a reader may compare).
constexpr const char* PickWrongPassword = R"(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
crc, = struct.unpack("<I", data[14:18])
mtime, = struct.unpack("<H", data[10:12])
n, m = struct.unpack("<HH", data[26:30])
head = data[30 + n + m:30 + n + m + 12]
def crc1(c, b): return (zlib.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF) & 0xFFFFFFFF
for k in range(64):
    keys = [0x12345678, 0x23456789, 0x34567890]
    def update(b):
        keys[0] = crc1(keys[0], b)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc1(keys[2], keys[1] >> 24)
    for ch in ("wrong%d" % k).encode(): update(ch)
    for c in head:
        t = (keys[2] | 2) & 0xFFFF
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    if plain != crc >> 24 and plain != mtime >> 8:
        print("wrong%d" % k, end="")
        break
)";

TEST_F(ScratchTest, ZipCryptoWrongPasswordSaysTheSame) {
  Write("src/big.txt", "some text\n");
  ASSERT_EQ(RunTool({"zip", "-q", "-P", "secret", "../a.zip", "big.txt"}, Path("src")).code, 0);
  Result pick = RunTool({"python3", "-c", PickWrongPassword, "a.zip"}, dir_);
  ASSERT_EQ(pick.code, 0) << pick.all();
  std::string wrong = pick.out;
  ASSERT_FALSE(wrong.empty());
  harness::Terminal term;
  term.Start(Pkunzip(), {"-o", "a.zip", "out/"}, {}, dir_);
  ASSERT_TRUE(term.WaitForAnywhere("Password for member big.txt:", 30000)) << term.Dump();
  term.Type(wrong + "\r");
  EXPECT_EQ(term.WaitExit(30000), 1) << term.Dump();
  EXPECT_NE(term.Dump().find("big.txt: incorrect password - skipped"), std::string::npos)
      << term.Dump();
}

// Methods PKUNZIP does not read are named; the other members are read.
struct MethodCase {
  const char* name;
  std::vector<std::string> switches;
  const char* said;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadMethod : public ScratchTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(UnreadMethod, IsNamedWithItsMethod) {
  const MethodCase& c = GetParam();
  Write("src/big.txt", Files()["big.txt"]);
  Write("src/plain.txt", "plain\n");
  std::vector<std::string> argv = {"7zz", "a", "-bd", "-tzip"};
  argv.insert(argv.end(), c.switches.begin(), c.switches.end());
  argv.insert(argv.end(), {"../a.zip", "big.txt"});
  ASSERT_EQ(RunTool(argv, Path("src")).code, 0);
  ASSERT_EQ(RunTool({"zip", "-q", "../a.zip", "plain.txt"}, Path("src")).code, 0);
  ASSERT_EQ(RunTool({"7zz", "t", "-psecret", "a.zip"}, dir_).code, 0);

  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  EXPECT_EQ(t.code, 1) << t.all();
  EXPECT_NE(t.out.find(std::string("Testing: big.txt  compression method ") + c.said +
                       " not supported - skipped"),
            std::string::npos)
      << t.all();
  EXPECT_NE(t.out.find("Testing: plain.txt  OK"), std::string::npos) << t.all();
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  EXPECT_EQ(x.code, 1) << x.all();
  EXPECT_NE(
      x.err.find(std::string("big.txt: compression method ") + c.said + " not supported - skipped"),
      std::string::npos)
      << x.all();
  EXPECT_EQ(TreeOf("out"), (Tree{{"plain.txt", "plain\n"}})) << x.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadMethod,
    ::testing::Values(MethodCase{"Deflate64", {"-mm=Deflate64"}, "Deflate64 (9)"},
                      MethodCase{"Lzma", {"-mm=LZMA"}, "LZMA (14)"},
                      MethodCase{"Ppmd", {"-mm=PPMd"}, "PPMd (98)"},
                      // Inside AES: named before the password is asked.
                      MethodCase{
                          "LzmaInAes", {"-psecret", "-mem=AES256", "-mm=LZMA"}, "LZMA (14)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
