// Reading a member's data by offset, without libzip, so that several
// threads can read members of one archive at once (pread on one shared
// descriptor; libzip handles are not thread-safe, and one handle per thread
// would hold the whole central directory once per thread). Only members
// stored or deflated without encryption are read this way; everything else
// goes through libzip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace archive {

// Where each entry's local header lies, in the order of the central
// directory (libzip's entry numbers). False when the end records or the
// central directory cannot be read; the caller then reads through libzip.
bool ReadLocalHeaderOffsets(int fd, std::vector<std::uint64_t>* offsets);

// A member as the central directory describes it.
struct RawMember {
  std::uint64_t headerAt = 0;  // its local header
  std::string rawName;         // its name as stored (bytes)
  std::uint16_t method = 0;    // 0 stored, 8 deflated
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t dataAt = 0;    // set by LocateRawData
};

// Checks the local header's signature and name against the central
// directory and finds where the data begins. False when they do not match:
// the member is then read through libzip.
bool LocateRawData(int fd, RawMember& m);

enum class RawRead {
  Ok,
  Damaged,     // the data does not inflate, or its CRC-32 or size is wrong (*why says which)
  Stopped,     // the sink refused a piece (its own reason), or Ctrl-C
};

// Reads the data of a member located by LocateRawData, inflates it when it
// is deflated, and hands it to sink in pieces (false from sink stops).
// Never hands on more than size bytes; checks size and CRC-32 at the end.
RawRead ReadRawMember(int fd, const RawMember& m, const std::function<bool(const char*, std::size_t)>& sink,
                      std::string* why);

}  // namespace archive
