// The DOS text-file line reader on arbitrary file contents, with line
// capacities and end-of-file questions chosen by the input's first bytes.
// Each line and each answer is checked against a plain model of the DOS line
// rules: CR, LF or CR LF end a line, Ctrl-Z or the end ends the file, a
// longer line is cut to the capacity, reads past the end give empty lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "fuzz/fuzz_drive.h"

// The target's own checks and models; the coverage ignore list leaves this
// namespace out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

TextFile File;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "text file: %s\n", what);
    std::abort();
  }
}

// The model: the file's bytes and the position of the next read.
struct Model {
  std::string bytes;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= bytes.size() || bytes[pos] == '\x1a'; }

  std::string ReadLine(std::size_t cap) {
    std::string line;
    while (!AtEnd()) {
      char c = bytes[pos++];
      if (c == '\r') {
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        break;
      }
      if (c == '\n') break;
      if (line.size() < cap) line += c;
    }
    return line;
  }
};

// A line capacity from one control byte: mostly small, now and then the
// sizes the program uses.
std::size_t CapacityOf(unsigned char b) {
  switch (b % 8) {
    case 0:
      return 255;
    case 1:
      return 8191;
    default:
      return b / 8;
  }
}

}  // namespace fuzzcheck

using namespace fuzzcheck;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartDrive("TEXT.TXT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t Controls = 4;
  if (size < Controls) return 0;
  fuzz::WriteDriveFile(data + Controls, size - Controls);
  Model model;
  model.bytes.assign(reinterpret_cast<const char*>(data + Controls), size - Controls);

  ResetIoChecking();
  SetIoChecking(false);
  OpenTextFile(File, "TEXT.TXT");
  Check(IoResult() == 0, "the file did not open");

  static char buf[8192 + 1];
  // Lines up to the end of the file, then two reads beyond it.
  int beyond = 0;
  for (std::size_t i = 0; beyond < 2; ++i) {
    if (model.AtEnd()) ++beyond;
    unsigned char control = data[i % Controls];
    std::size_t cap = CapacityOf(control);
    if (control & 0x80) Check(EndOfTextFile(File) == model.AtEnd(), "the end of the file differs");
    buf[cap] = 0x55;
    std::size_t n = ReadLineChars(File, buf, cap);
    std::string expected = model.ReadLine(cap);
    Check(n <= cap && buf[cap] == 0x55, "a line longer than its capacity");
    Check(std::string(buf, n) == expected, "a line differs");
    Check(IoResult() == 0, "an error while reading");
  }
  Check(EndOfTextFile(File), "not at the end after the last line");
  CloseTextFile(File);
  Check(IoResult() == 0, "an error closing");
  SetIoChecking(true);
  return 0;
}
