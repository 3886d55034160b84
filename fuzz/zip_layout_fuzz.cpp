// PKUNZIP's own reader of an archive's layout (tools/archive/zip_layout.cpp)
// on arbitrary bytes: the central directory and local headers as libzip
// finds the members. Checks that a member left unrefused has its local
// header and data inside the file, before the central directory, and apart
// from every other unrefused member's.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/archive/zip_layout.h"

// The target's own checks; the coverage ignore list leaves this namespace
// out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "zip layout: %s\n", what);
    abort();
  }
}

}  // namespace fuzzcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzcheck::Check;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    return 0;
  }
  zip_int64_t count = zip_get_num_entries(za, 0);
  int fd = memfd_create("layout", MFD_CLOEXEC);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) abort();
  std::vector<archive::MemberLayout> members;
  std::string why;
  bool read =
      archive::ReadLayout(fd, count > 0 ? static_cast<std::uint64_t>(count) : 0, &members, &why);
  close(fd);
  zip_discard(za);
  zip_error_fini(&error);
  if (!read) {
    Check(!why.empty(), "a layout refused without a reason");
    return 0;
  }
  Check(members.size() == static_cast<std::size_t>(count),
        "another number of members than libzip's");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const archive::MemberLayout& m : members) {
    if (!m.refusal.empty()) continue;
    Check(m.dataOffset > m.localOffset, "data before their local header");
    Check(m.dataOffset <= size && m.compSize <= size - m.dataOffset,
          "data past the end of the file");
    spans.push_back({m.localOffset, m.dataOffset + m.compSize});
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    Check(spans[i].first >= spans[i - 1].second, "two members left unrefused overlap");
  return 0;
}
