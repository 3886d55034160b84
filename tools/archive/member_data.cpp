/*
 * Walks a ZIP archive's central directory and reads single members with positioned reads, checking
 * each against its recorded size and CRC-32. The calls build on each other: ReadLocalHeaderOffsets
 * yields header offsets, LocateRawData turns a member's headerAt into dataAt, and ReadRawMember
 * needs that dataAt to fetch, inflate and hand on the data. pread leaves the descriptor's position
 * alone and the working buffers belong to one thread, so readers on different threads share no
 * file position or buffer.
 */
#include "tools/archive/member_data.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/archive/archive_common.h"

namespace archive {

namespace {

constexpr std::size_t Chunk = 1 << 18;
// Members up to this size are inflated whole by libdeflate; larger ones
// stream through zlib, so memory does not grow with them.
constexpr std::uint64_t WholeLimit = 1 << 20;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// Reads exactly len bytes at offset; false on a short read or an error.
bool ReadAt(int fd, void* buf, std::size_t len, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = pread(fd, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before len bytes came, which counts as failure just like an error.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The buffers of one thread, kept from member to member.
struct ThreadBuffers {
  // These only grow, so they may be longer than the current member and hold old bytes; lengths
  // must come from the member, not from size().
  std::vector<unsigned char> in, out;
  libdeflate_decompressor* whole = nullptr;
  z_stream zs{};
  bool zsReady = false;
  ~ThreadBuffers() {
    if (whole) libdeflate_free_decompressor(whole);
    if (zsReady) inflateEnd(&zs);
  }
};
thread_local ThreadBuffers Buffers;

}  // namespace

// Clears offsets first; after a false return it may still hold the entries read before the bad
// one.
bool ReadLocalHeaderOffsets(int fd, std::vector<std::uint64_t>* offsets) {
  offsets->clear();
  struct stat st;
  // An end record takes at least 22 bytes; this also keeps tail.size() - 22 below from wrapping.
  if (fstat(fd, &st) != 0 || st.st_size < 22) return false;
  std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  // The end record may be followed by a comment of up to 65535 bytes, so it must begin within this
  // tail.
  std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 65535 + 22);
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, tail.data(), tail.size(), fileSize - tailSize)) return false;
  std::size_t eocd = std::string::npos;
  // Searches backwards from the last place a whole record fits, so the signature nearest the end
  // wins. A 22-byte tail tries only i = 0.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;)
    if (Le32(&tail[i]) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd == std::string::npos) return false;
  std::uint64_t eocdAt = fileSize - tailSize + eocd;
  std::uint64_t entries = Le16(&tail[eocd + 10]);
  std::uint64_t cdSize = Le32(&tail[eocd + 12]);
  std::uint64_t cdAt = Le32(&tail[eocd + 16]);
  unsigned char loc[20];
  // A zip64 locator, when there is one, sits in the 20 bytes just before the end record; the
  // record it points to replaces all three values.
  if (eocdAt >= 20 && ReadAt(fd, loc, sizeof loc, eocdAt - 20) && Le32(loc) == 0x07064b50) {
    unsigned char rec[56];
    if (!ReadAt(fd, rec, sizeof rec, Le64(loc + 8)) || Le32(rec) != 0x06064b50) return false;
    entries = Le64(rec + 32);
    cdSize = Le64(rec + 40);
    cdAt = Le64(rec + 48);
  }
  // Subtracting instead of adding avoids overflow on huge values. Each entry takes at least 46
  // bytes, so a cdSize of 92 allows at most 2 entries, which also bounds the reserve below.
  if (cdAt > fileSize || cdSize > fileSize - cdAt || entries > cdSize / 46) return false;
  std::vector<unsigned char> cd(cdSize);
  if (!ReadAt(fd, cd.data(), cd.size(), cdAt)) return false;
  offsets->reserve(entries);
  std::size_t p = 0;
  for (std::uint64_t e = 0; e < entries; ++e) {
    if (p + 46 > cd.size() || Le32(&cd[p]) != 0x02014b50) return false;
    std::uint32_t comp32 = Le32(&cd[p + 20]), size32 = Le32(&cd[p + 24]);
    std::size_t n = Le16(&cd[p + 28]), m = Le16(&cd[p + 30]), k = Le16(&cd[p + 32]);
    std::uint64_t at = Le32(&cd[p + 42]);
    if (p + 46 + n + m + k > cd.size()) return false;
    if (at == 0xFFFFFFFFu) {
      // The zip64 extra field holds the sizes first, where they overflowed.
      std::size_t x = p + 46 + n, end = x + m;
      bool found = false;
      while (x + 4 <= end) {
        std::uint16_t id = Le16(&cd[x]), len = Le16(&cd[x + 2]);
        if (x + 4 + len > end) break;
        if (id == 0x0001) {
          std::size_t v = x + 4;
          // Each size that overflowed takes 8 bytes ahead of the offset: with both, the offset
          // starts 16 bytes into the field, which must then be at least 24 long.
          if (size32 == 0xFFFFFFFFu) v += 8;
          if (comp32 == 0xFFFFFFFFu) v += 8;
          if (v + 8 > x + 4 + len) return false;
          at = Le64(&cd[v]);
          found = true;
          break;
        }
        x += 4 + len;
      }
      if (!found) return false;
    }
    offsets->push_back(at);
    p += 46 + n + m + k;
  }
  return true;
}

bool LocateRawData(int fd, RawMember& m) {
  unsigned char h[30];
  if (m.method != 0 && m.method != 8) return false;
  if (!ReadAt(fd, h, sizeof h, m.headerAt) || Le32(h) != 0x04034b50) return false;
  std::size_t n = Le16(h + 26), x = Le16(h + 28);
  if (n != m.rawName.size()) return false;
  std::string name(n, '\0');
  if (!ReadAt(fd, name.data(), n, m.headerAt + 30) || name != m.rawName) return false;
  // The extra length comes from the local header, as it can differ from the central directory's.
  // With headerAt 100, a 5-byte name and 28 extra bytes, the data begin at 163.
  m.dataAt = m.headerAt + 30 + n + x;
  return true;
}

// Pieces point into this thread's buffers, so sink must copy what it keeps and must not call this
// function itself. On Stopped, *why is left as it was.
RawRead ReadRawMember(int fd, const RawMember& m, const std::function<bool(const char*, std::size_t)>& sink,
                      std::string* why) {
  std::uint64_t dataAt = m.dataAt;
  ThreadBuffers& b = Buffers;
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  auto hand = [&](const unsigned char* data, std::size_t len) {
    crc = libdeflate_crc32(crc, data, len);
    total += len;
    return sink(reinterpret_cast<const char*>(data), len);
  };
  auto damagedData = [&](const char* text) {
    *why = text;
    return RawRead::Damaged;
  };
  if (m.method == 0 && m.compressedSize != m.size) return damagedData("size mismatch - damaged");
  // Deflate can make data slightly larger, hence the extra eighth: up to 1179648 compressed bytes
  // are accepted here. A small size with more compressed data than that is streamed.
  if (m.method == 8 && m.size <= WholeLimit && m.compressedSize <= WholeLimit + (WholeLimit >> 3)) {
    if (b.in.size() < m.compressedSize) b.in.resize(static_cast<std::size_t>(m.compressedSize));
    if (b.out.size() < m.size) b.out.resize(static_cast<std::size_t>(m.size));
    if (!ReadAt(fd, b.in.data(), static_cast<std::size_t>(m.compressedSize), dataAt))
      return damagedData("compressed data damaged");
    if (!b.whole) b.whole = libdeflate_alloc_decompressor();
    if (!b.whole) return damagedData("out of memory");
    std::size_t got = 0;
    libdeflate_result res = libdeflate_deflate_decompress(b.whole, b.in.data(), static_cast<std::size_t>(m.compressedSize),
                                                          b.out.data(), static_cast<std::size_t>(m.size), &got);
    // Too little space means the data inflate to more than size; success with another count means
    // they came out shorter.
    if (res == LIBDEFLATE_INSUFFICIENT_SPACE || (res == LIBDEFLATE_SUCCESS && got != m.size))
      return damagedData("size mismatch - damaged");
    if (res != LIBDEFLATE_SUCCESS) return damagedData("compressed data damaged");
    if (got > 0 && !hand(b.out.data(), got)) return RawRead::Stopped;
  } else {
    if (b.in.size() < Chunk) b.in.resize(Chunk);
    if (b.out.size() < Chunk) b.out.resize(Chunk);
    if (m.method == 8) {
      if (!b.zsReady) {
        // Negative window bits select raw deflate, as ZIP members carry no zlib header or trailer.
        if (inflateInit2(&b.zs, -MAX_WBITS) != Z_OK) return damagedData("out of memory");
        b.zsReady = true;
      } else {
        inflateReset(&b.zs);
      }
    }
    std::uint64_t read = 0;
    bool ended = false;
    while (!ended) {
      if (Interrupted.load()) return RawRead::Stopped;
      // With 600000 compressed bytes the reads are 262144, 262144 and 75712; after that want is 0.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, m.compressedSize - read));
      if (want == 0 && m.method == 0) break;
      if (want > 0 && !ReadAt(fd, b.in.data(), want, dataAt + read)) return damagedData("compressed data damaged");
      read += want;
      if (m.method == 0) {
        if (!hand(b.in.data(), want)) return RawRead::Stopped;
        continue;
      }
      // All compressed bytes are used up, yet inflate has not reported the end of the stream.
      if (want == 0) return damagedData("compressed data damaged");
      b.zs.next_in = b.in.data();
      b.zs.avail_in = static_cast<uInt>(want);
      // One input chunk can fill the output buffer many times, so inflate is called until it has
      // nothing more to give, even after avail_in reaches 0.
      while (b.zs.avail_in > 0 || !ended) {
        b.zs.next_out = b.out.data();
        b.zs.avail_out = static_cast<uInt>(Chunk);
        int rc = inflate(&b.zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return damagedData("compressed data damaged");
        std::size_t got = Chunk - b.zs.avail_out;
        // Checked before handing on, so that sink never receives bytes beyond size.
        if (total + got > m.size) return damagedData("size mismatch - damaged");
        if (got > 0 && !hand(b.out.data(), got)) return RawRead::Stopped;
        if (rc == Z_STREAM_END) ended = true;
        if (ended || (got == 0 && b.zs.avail_in == 0)) break;
        if (rc == Z_BUF_ERROR && got == 0) break;
      }
    }
  }
  // By now sink has already received the data, so a caller must discard what it took when this
  // returns Damaged.
  if (total != m.size) return damagedData("size mismatch - damaged");
  if (crc != m.crc) return damagedData("CRC error - damaged");
  return RawRead::Ok;
}

}  // namespace archive
