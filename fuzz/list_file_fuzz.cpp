// The archivers' @list file reader on arbitrary bytes, the names it gives
// turned from code page 437 into UTF-8, and the one DOS wildcard matcher in
// its three uses (the archivers', the DOS layer's and COMMAND.COM's) on
// those names. The reader is checked against a plain model of the list
// rules, the three matchers against each other and against a model of the
// pattern rules.
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fuzz/dos_pattern_model.h"
#include "tools/archive/archive_common.h"
#include "tools/command/command_line.h"

// The target's own checks and models; the coverage ignore list leaves this
// namespace out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

std::string ListPath;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "list file: %s\n", what);
    abort();
  }
}

// The names of a list: lines ended by CR or LF, Ctrl-Z ends the list,
// every line taken whole (blanks included), empty lines skipped.
std::vector<std::string> Model(const std::string& bytes) {
  std::vector<std::string> names;
  std::string line;
  auto finish = [&]() {
    if (!line.empty()) names.push_back(line);
    line.clear();
  };
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\r' || c == '\n')
      finish();
    else
      line += c;
  }
  finish();
  return names;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Checks one name from the list and the matchers on it against another.
void CheckName(const std::string& raw, const std::string& other) {
  std::string utf8 = archive::DecodeName(raw);
  for (char32_t c : archive::CodePoints(utf8))
    Check(c < 0xDC80 || c > 0xDCFF, "a decoded name is not UTF-8");
  if (IsAscii(raw)) Check(utf8 == raw, "an ASCII name changed in decoding");
  // Code page 437 names come back byte for byte.
  if (utf8 != raw && !HasControl(raw))
    Check(archive::Cp437Form(utf8) == raw, "code page 437 round trip");

  // Every name is matched by itself, wildcards and all.
  Check(archive::WildcardMatch(utf8, utf8), "a name does not match itself (archivers)");
  Check(MatchDosPattern(raw.data(), raw.size(), raw.data(), raw.size()),
        "a name does not match itself (DOS)");
  Check(archive::WildcardMatch("*.*", utf8) && MatchDosPattern("*.*", 3, raw.data(), raw.size()),
        "*.* does not match everything");

  // The one matcher in its three uses: the archivers' on code points, the
  // DOS layer's and COMMAND.COM's on bytes. On ASCII they read alike.
  bool viaArchive = archive::WildcardMatch(raw, other);
  bool viaDos = MatchDosPattern(raw.data(), raw.size(), other.data(), other.size());
  bool viaCommand = command::DosPatternMatches(raw, other);
  Check(viaDos == viaCommand, "the DOS layer and COMMAND.COM disagree");
  if (IsAscii(raw) && IsAscii(other)) {
    Check(viaArchive == viaDos, "the archivers and the DOS layer disagree");
    Check(viaDos == ModelDosPattern(raw, other), "the matchers differ from the rules");
  }
}

}  // namespace fuzzcheck

using namespace fuzzcheck;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char pattern[] = "/tmp/bkd_list_fuzz.XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) abort();
  close(fd);
  ListPath = pattern;
  atexit([] { unlink(ListPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen(ListPath.c_str(), "wb");
  if (!f) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  std::vector<std::string> names;
  std::string error;
  Check(archive::ReadListFile(ListPath, &names, &error), "a readable list was refused");
  Check(names == Model(bytes), "the names differ from the model");
  for (std::size_t i = 0; i < names.size() && i < 64; ++i)
    CheckName(names[i], names[(i + 1) % names.size()]);
  return 0;
}
