// The archive listing reader on arbitrary unzip.lst contents, read through
// the DOS layer from a temporary C: drive. Each result is checked against a
// plain model of the listing's layout built from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "extract/extract.h"
#include "fuzz/fuzz_drive.h"

// The target's own checks and models; the coverage ignore list leaves this
// namespace out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

// The lines of a DOS text file: CR, CR LF or LF end a line, Ctrl-Z or the
// end ends the file.
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1a') break;
    any = true;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      any = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (any) lines.push_back(line);
  return lines;
}

// What the reader should leave, from the layout rules.
struct Expected {
  std::string header;
  std::vector<std::string> shown;  // member lines, first 80 characters
  std::vector<std::string> names;  // whole names from column 60
  long notStored = 0;
  std::string closing;
  std::string totals;
};

Expected Model(const std::string& bytes, const std::string& headerBefore) {
  std::vector<std::string> lines = DosLines(bytes);
  std::size_t next = 0;
  auto read = [&](std::size_t cap) {
    std::string s = next < lines.size() ? lines[next] : std::string();
    ++next;
    if (s.size() > cap) s.resize(cap);
    return s;
  };
  Expected e;
  e.header = headerBefore;
  for (int n = 1; n <= 18; ++n) {
    std::string line = read(255);
    if (line.find("Attr  Name") != std::string::npos) {
      e.header = line;
      read(255);
      break;
    }
  }
  for (;;) {
    std::string whole = read(8191);
    std::string shown = whole.substr(0, 80);
    if (shown.find('%') == std::string::npos) {
      e.closing = shown;
      break;
    }
    if (e.shown.size() >= static_cast<std::size_t>(MemberCapacity)) {
      ++e.notStored;
      continue;
    }
    e.shown.push_back(shown);
    std::string name = whole.size() >= 60 ? whole.substr(59) : std::string();
    if (name.size() > HostPath::Capacity) name.resize(HostPath::Capacity);
    e.names.push_back(name);
  }
  e.totals = read(255);
  return e;
}

template <std::size_t C>
std::string Of(const Text<C>& t) {
  return std::string(t.CStr(), t.Length());
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "listing reader: %s differs from the model\n", what);
    abort();
  }
}

}  // namespace fuzzcheck

using namespace fuzzcheck;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartDrive("unzip.lst");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteDriveFile(data, size);

  ResetIoChecking();
  std::string headerBefore = Of(ExtractState.ListingHeader);
  ReadListing(Str255("unzip.lst"));
  Check(IoResult() == 0, "the I/O result");

  Expected e = Model(bytes, headerBefore);
  const ExtractStateRecord& s = ExtractState;
  Check(Of(s.ListingHeader) == e.header, "the header");
  Check(s.MemberCount >= 0 && s.MemberCount <= MemberCapacity, "the member count range");
  Check(static_cast<std::size_t>(s.MemberCount) == e.shown.size(), "the member count");
  Check(s.MembersNotStored == e.notStored, "the members not stored");
  for (int i = 1; i <= s.MemberCount; ++i) {
    Check(Of(s.ListingLines[i]) == e.shown[i - 1], "a member line");
    Check(Of(s.MemberNames[i]) == e.names[i - 1], "a member name");
  }
  Check(Of(s.ListingLines[s.MemberCount + 1]) == e.closing, "the closing line");
  Check(Of(s.ListingTotals) == e.totals, "the totals");
  return 0;
}
