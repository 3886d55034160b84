// The new archive's records, and the old archive's central directory.
#include "tools/archive/pkzip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/posix.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/zip_bytes.h"
#include "tools/archive/zip_layout.h"

namespace archive {

namespace {

// Plays two parts: the largest value a 32-bit field can hold, and the marker that says the real
// value sits in the Zip64 extra field. A value of exactly 0xFFFFFFFF therefore has to go to Zip64
// too, which is why the tests use >= and not >.
constexpr std::uint32_t Max32 = 0xFFFFFFFFu;
// The three sizes below cover only the fixed part of each record; names, extra fields and comments
// come on top.
constexpr std::size_t CentralSize = 46;
constexpr std::size_t LocalSize = 30;
constexpr std::size_t EndSize = 22;
constexpr std::uint16_t Zip64Id = 0x0001;
constexpr std::uint16_t TimestampId = 0x5455;
constexpr std::uint16_t UnicodePathId = 0x7075;
constexpr std::uint16_t Utf8Flag = 0x0800;
constexpr std::uint16_t DescriptorFlag = 0x0008;
constexpr std::uint16_t MadeByUnix = 0x033F;  // Unix, 6.3
// The chunks the central directory is held in.
constexpr std::size_t ChunkSize = 4 << 20;
// Copies of old members go through a buffer of this size.
constexpr std::size_t CopyBuffer = 1 << 20;

// Writes the bytes low end first whatever the machine's own order, over four bytes that must
// already exist at p.
void Set32(char* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
void Set64(char* p, std::uint64_t v) {
  Set32(p, static_cast<std::uint32_t>(v));
  Set32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The time the DOS date field can hold, in local time from 1980-01-01
// 00:00:00 to 2107-12-31 23:59:58: an earlier time is held at the first,
// a later one at the last.
void UncachedDosStamp(std::time_t t, std::uint16_t* time, std::uint16_t* date) {
  struct tm local;
  // A time that cannot be broken down becomes midnight on 1980-01-01, since month and day count
  // from 1 and an all-zero date would name no day.
  if (!localtime_r(&t, &local)) {
    *time = 0;
    *date = (1 << 5) | 1;
    return;
  }
  // tm_year counts from 1900 and the DOS year from 1980 in seven bits, so 80 is the lowest that
  // fits and 207 (80 + 127) the highest. Outside that range the shifts would spill or go negative.
  if (local.tm_year < 80) {
    local = tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  } else if (local.tm_year > 207) {
    local = tm{};
    local.tm_year = 207;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    // Seconds are stored halved, so 58 is the last even second and packs as 29.
    local.tm_sec = 58;
  }
  *date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                     local.tm_mday);
  *time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec >> 1));
}

// The last time asked for is kept: the files of a tree often share it, and
// each member asks twice (its local header and its central record).
void DosStamp(std::time_t t, std::uint16_t* time, std::uint16_t* date) {
  // Being thread_local, the cache needs no lock. The known flag tells an unused cache from one
  // that holds time 0, which is a valid time.
  thread_local std::time_t lastTime = 0;
  thread_local std::uint16_t lastDosTime = 0, lastDosDate = 0;
  thread_local bool known = false;
  if (known && t == lastTime) {
    *time = lastDosTime;
    *date = lastDosDate;
    return;
  }
  UncachedDosStamp(t, time, date);
  lastTime = t;
  lastDosTime = *time;
  lastDosDate = *date;
  known = true;
}

// The Unix time of a DOS date and time (local time).
std::time_t FromDos(std::uint16_t time, std::uint16_t date) {
  struct tm t {};
  // With -1 mktime works out for itself whether daylight saving time applied on that date; the DOS
  // fields do not record it.
  t.tm_isdst = -1;
  t.tm_year = ((date >> 9) & 0x7F) + 80;
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = (time >> 11) & 0x1F;
  t.tm_min = (time >> 5) & 0x3F;
  // Two-second steps: a time field of 28079 gives hour 13, minute 45 and 15 * 2 = 30 seconds, so
  // an odd second comes back one lower.
  t.tm_sec = (time << 1) & 0x3E;
  return mktime(&t);
}

// Tells whether the member needs a reader that knows Zip64, through its forced local field or
// through any one value that does not fit in 32 bits.
bool NeedsZip64(const NewEntry& e) {
  return e.zip64Local || e.size >= Max32 || e.compSize >= Max32 || e.offset >= Max32;
}

// The version is ten times the format's number: 4.5 for Zip64, 2.0 for deflate or a directory (a
// name ending in a slash), 1.0 for a plainly stored file. The highest need wins, so Zip64 is
// tested first.
std::uint16_t VersionNeeded(const NewEntry& e) {
  if (NeedsZip64(e)) return 45;
  if (e.deflated || (!e.name.empty() && e.name.back() == '/')) return 20;
  return 10;
}

// The UTF-8 flag: set for a name that is UTF-8 with a character beyond
// ASCII (one that is not UTF-8 goes without it).
std::uint16_t Flags(const NewEntry& e) {
  std::string n(e.name);
  bool beyond = std::any_of(n.begin(), n.end(), [](char c) { return (c & 0x80) != 0; });
  return beyond && DecodeName(n) == n ? Utf8Flag : 0;
}

// The fields both headers share from the version needed to the name's
// length; the extra fields' length is added by the caller.
void CommonFields(std::string& s, const NewEntry& e, bool local) {
  std::uint16_t time, date;
  DosStamp(e.mtime, &time, &date);
  Put16(s, VersionNeeded(e));
  Put16(s, Flags(e));
  Put16(s, e.deflated ? 8 : 0);
  Put16(s, time);
  Put16(s, date);
  Put32(s, e.crc);
  // A local Zip64 field has to carry both sizes, so as soon as one is too big both fixed fields
  // become markers. The central record may move each size on its own, which is what the other
  // branch does by capping them one by one.
  if (local && (e.compSize >= Max32 || e.size >= Max32)) {
    Put32(s, Max32);
    Put32(s, Max32);
  } else {
    Put32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.compSize, Max32)));
    Put32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, Max32)));
  }
  Put16(s, static_cast<std::uint32_t>(e.name.size()));
}

// The extended timestamp field: the modification time.
void PutTimestamp(std::string& s, std::time_t t) {
  // Held to what an unsigned 32-bit field can take, so a time past the range becomes the largest
  // value instead of wrapping round to an early date.
  std::uint32_t v = t < 0 ? 0 : t > 0xFFFFFFFFLL ? Max32 : static_cast<std::uint32_t>(t);
  Put16(s, TimestampId);
  // Five bytes of data: one of flags and four of time. Bit 0 of the flags says that a modification
  // time follows, and TimestampOf tests the same bit.
  Put16(s, 5);
  s.push_back(1);
  Put32(s, v);
}

bool HasTimestamp(const NewEntry& e) {
  return e.mtime >= 0;
}

// The record with its local header offset set to offset: in the fixed
// field, or in the Zip64 field (which is made or grown when the offset
// needs it). *zip64 is set when the record has Zip64 fields.
std::string Moved(std::string_view record, std::uint64_t offset, bool* zip64) {
  std::string r(record);
  // The lengths sit at fixed places in the central record: name at 28, extra fields at 30. The two
  // sizes are at 24 and 20, the local header offset at 42.
  std::size_t nameLen = Get16(&r[28]), extraLen = Get16(&r[30]);
  std::size_t extraAt = CentralSize + nameLen;
  bool bigSize = Get32(&r[24]) == Max32, bigComp = Get32(&r[20]) == Max32;
  std::size_t zAt = std::string::npos, zLen = 0;
  for (std::size_t at = extraAt; at + 4 <= extraAt + extraLen;) {
    std::size_t len = Get16(&r[at + 2]);
    if (Get16(&r[at]) == Zip64Id) {
      zAt = at;
      zLen = len;
      break;
    }
    at += 4 + len;
  }
  // The Zip64 field holds only values whose fixed field is a marker, in the order size, compressed
  // size, offset. With both sizes marked the offset comes after 16 bytes; with neither, it comes
  // first.
  std::size_t within = (bigSize ? 8 : 0) + (bigComp ? 8 : 0);
  // An offset that already has its place in the Zip64 field is rewritten there, even when the new
  // one would fit in 32 bits, so the record keeps its length.
  if (Get32(&r[42]) == Max32 && zAt != std::string::npos && within + 8 <= zLen) {
    Set64(&r[zAt + 4 + within], offset);
  } else if (offset < Max32) {
    Set32(&r[42], static_cast<std::uint32_t>(offset));
  } else {
    std::string eight;
    Put64(eight, offset);
    if (zAt != std::string::npos) {
      r.insert(zAt + 4 + std::min(within, zLen), eight);
      Set32(&r[zAt + 2], 0);  // length rewritten below, 16 bits
      r[zAt + 2] = static_cast<char>((zLen + 8) & 0xFF);
      r[zAt + 3] = static_cast<char>((zLen + 8) >> 8);
    } else {
      // With no Zip64 field yet, one is added after the last extra field and before the record's
      // comment: 4 bytes of id and length plus 8 of offset, so the extra length grows by 12.
      std::string field;
      Put16(field, Zip64Id);
      Put16(field, 8);
      r.insert(extraAt + extraLen, field + eight);
      extraLen += 4;
    }
    extraLen += 8;
    r[30] = static_cast<char>(extraLen & 0xFF);
    r[31] = static_cast<char>(extraLen >> 8);
    Set32(&r[42], Max32);
  }
  *zip64 = bigSize || bigComp || Get32(&r[42]) == Max32;
  return r;
}

}  // namespace

// The header's length depends only on the name, on zip64Local and on whether the time is negative,
// never on the sizes or the CRC. Building it again with other sizes gives the same number of bytes
// as long as those three stay the same.
std::string LocalHeader(const NewEntry& e) {
  std::string s = "PK\x03\x04";
  CommonFields(s, e, true);
  // Must match what is appended below: 20 is 4 bytes of id and length plus two 8-byte sizes, 9 is
  // 4 plus the timestamp's 5.
  Put16(s, (e.zip64Local ? 20 : 0) + (HasTimestamp(e) ? 9 : 0));
  s.append(e.name);
  if (e.zip64Local) {
    Put16(s, Zip64Id);
    Put16(s, 16);
    Put64(s, e.size);
    Put64(s, e.compSize);
  }
  if (HasTimestamp(e)) PutTimestamp(s, e.mtime);
  return s;
}

// Builds the whole record before handing it to Append, because the extra length has to be known
// ahead of the name. The offset in e must already be the place of the member's local header.
void CentralDirectory::Add(const NewEntry& e) {
  std::string z;
  // Only values that do not fit go in, in the order readers expect. A 5 GiB file that packs to 1
  // GiB near the start of the archive gives 8 bytes here, so its extra fields take 4 + 8 + 9 = 21
  // bytes with a timestamp.
  if (e.size >= Max32) Put64(z, e.size);
  if (e.compSize >= Max32) Put64(z, e.compSize);
  if (e.offset >= Max32) Put64(z, e.offset);
  bool zip64 = !z.empty();
  std::string s = "PK\x01\x02";
  Put16(s, MadeByUnix);
  CommonFields(s, e, false);
  Put16(s, (zip64 ? 4 + z.size() : 0) + (HasTimestamp(e) ? 9 : 0));
  Put16(s, 0);  // comment
  Put16(s, 0);  // disk
  Put16(s, 0);  // internal attributes
  Put32(s, e.attributes);
  Put32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.offset, Max32)));
  s.append(e.name);
  if (zip64) {
    Put16(s, Zip64Id);
    Put16(s, static_cast<std::uint32_t>(z.size()));
    s.append(z);
  }
  if (HasTimestamp(e)) PutTimestamp(s, e.mtime);
  zip64_ = zip64_ || zip64;
  Append(s);
}

// Keeps a pointer to the old record, not a copy: the bytes behind it must stay in place until
// WriteOut has used them. Only the new offset is noted now, and Moved patches it in at writing
// time.
void CentralDirectory::AddCopied(std::string_view record, std::uint64_t offset) {
  slots_.push_back(Slot{record.data(), static_cast<std::uint32_t>(record.size()), offset});
  ++count_;
}

// Packs new records end to end in large chunks, so that a record costs no allocation of its own. A
// record is never split between two chunks.
void CentralDirectory::Append(const std::string& record) {
  if (chunks_.empty() || used_ + record.size() > ChunkSize) {
    // sizes_ gets the used length of a chunk only once the next one is started; the length of the
    // last chunk is in used_.
    if (!chunks_.empty()) sizes_.push_back(used_);
    chunks_.emplace_back(new char[std::max(ChunkSize, record.size())]);
    used_ = 0;
  }
  std::memcpy(chunks_.back().get() + used_, record.data(), record.size());
  used_ += record.size();
  // A slot with a null old pointer stands for a run of new records, and its offsetOrLength counts
  // their bytes. Consecutive new records extend the same run, while a copied one between them
  // starts another, which keeps the directory in the order of the calls.
  if (!slots_.empty() && !slots_.back().old)
    slots_.back().offsetOrLength += record.size();
  else
    slots_.push_back(Slot{nullptr, 0, record.size()});
  ++count_;
}

// Writes the next length bytes of new records, freeing each chunk once
// it is written.
bool CentralDirectory::WriteNew(ArchiveFile& f, std::uint64_t length) {
  // readChunk_ and readAt_ carry over from one call to the next, so each run goes on where the
  // last one stopped. The runs' lengths add up to the bytes held in the chunks, so the loop does
  // not run past the last chunk.
  while (length > 0) {
    std::size_t size = readChunk_ < sizes_.size() ? sizes_[readChunk_] : used_;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - readAt_));
    if (n > 0 && !f.Write(chunks_[readChunk_].get() + readAt_, n)) return false;
    readAt_ += n;
    length -= n;
    // The last chunk is kept even when used up, so readChunk_ stays a valid index for a later
    // call.
    if (readAt_ == size && readChunk_ + 1 < chunks_.size()) {
      chunks_[readChunk_++].reset();
      readAt_ = 0;
    }
  }
  return true;
}

// Writes the directory at the file's current place, then the end records. The slots are taken off
// as they are written, so it can be done once only, after the last member has been added.
bool CentralDirectory::WriteOut(ArchiveFile& f, const std::string& comment) {
  std::uint64_t start = f.Tell();
  while (!slots_.empty()) {
    Slot slot = slots_.front();
    slots_.pop_front();
    if (!slot.old) {
      if (!WriteNew(f, slot.offsetOrLength)) return false;
      continue;
    }
    bool zip64 = false;
    // Old records are patched one at a time into a short-lived string, so the old directory is
    // never held twice in memory.
    std::string r = Moved(std::string_view(slot.old, slot.oldLength), slot.offsetOrLength, &zip64);
    zip64_ = zip64_ || zip64;
    if (!f.Write(r.data(), r.size())) return false;
  }
  std::uint64_t size = f.Tell() - start;
  std::string s;
  // One member with Zip64 fields is enough to ask for the Zip64 end record. So are a count, start
  // or size that reaches its marker value in the plain end record.
  if (zip64_ || count_ >= 0xFFFF || start >= Max32 || size >= Max32) {
    std::uint64_t end64 = f.Tell();
    s += "PK\x06\x06";
    // The length leaves out the signature and itself: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes follow, 56
    // in all.
    Put64(s, 44);
    Put16(s, 45);
    Put16(s, 45);
    Put32(s, 0);
    Put32(s, 0);
    Put64(s, count_);
    Put64(s, count_);
    Put64(s, size);
    Put64(s, start);
    s += "PK\x06\x07";
    // The locator: the disk that holds the Zip64 end record, that record's offset, and the number
    // of disks. It must come directly before the plain end record, because readers look for it 20
    // bytes ahead of that one.
    Put32(s, 0);
    Put64(s, end64);
    Put32(s, 1);
  }
  s += std::string("PK\x05\x06", 4);
  Put32(s, 0);
  // Each value is capped at its field's marker, which sends readers to the Zip64 end record just
  // written.
  Put16(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, 0xFFFF)));
  Put16(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, 0xFFFF)));
  Put32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, Max32)));
  Put32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(start, Max32)));
  Put16(s, static_cast<std::uint32_t>(comment.size()));
  s += comment;
  return f.Write(s.data(), s.size());
}

namespace {

using Where = OldDirectory::Where;

// The Zip64 field's value at position k among the fields that are
// 0xFFFFFFFF; false when the field is missing or short.
bool Zip64Value(const char* extra, std::size_t len, std::size_t k, std::uint64_t* v) {
  for (std::size_t at = 0; at + 4 <= len;) {
    std::size_t n = Get16(extra + at + 2);
    // A field that claims more bytes than the extra area has left ends the search, so nothing is
    // read past len.
    if (at + 4 + n > len) return false;
    if (Get16(extra + at) == Zip64Id) {
      // Position k needs k + 1 whole values: for k = 1 the field must hold at least 16 bytes.
      if (8 * (k + 1) > n) return false;
      *v = Get64(extra + at + 4 + 8 * k);
      return true;
    }
    at += 4 + n;
  }
  return false;
}

// The data of extra field id, or null.
const char* FindField(const char* extra, std::size_t len, std::uint16_t id, std::size_t* n) {
  // Steps from field to field over a 4-byte head (id and length) and the data. The pointer
  // returned points into extra, and *n is set only when the field is found.
  for (std::size_t at = 0; at + 4 <= len;) {
    std::size_t size = Get16(extra + at + 2);
    if (at + 4 + size > len) return nullptr;
    if (Get16(extra + at) == id) {
      *n = size;
      return extra + at + 4;
    }
    at += 4 + size;
  }
  return nullptr;
}

// Reads the sizes and the offset as recorded, with no shift added. The record's name and extra
// fields must already be known to lie in memory, which ReadFrom checks first.
bool LocateMember(const char* r, Where* w) {
  const char* extra = r + CentralSize + Get16(r + 28);
  std::size_t extraLen = Get16(r + 30);
  std::uint32_t size = Get32(r + 24), comp = Get32(r + 20), offset = Get32(r + 42);
  // k is the next unread place in the Zip64 field. With size and offset marked but the compressed
  // size not, size has place 0 and the offset is read from place 1.
  std::size_t k = size == Max32 ? 1 : 0;
  w->zip64 = size == Max32 || comp == Max32;
  w->compSize = comp;
  w->offset = offset;
  if (comp == Max32 && !Zip64Value(extra, extraLen, k++, &w->compSize)) return false;
  if (offset == Max32 && !Zip64Value(extra, extraLen, k, &w->offset)) return false;
  return true;
}

// The exact time of an extended timestamp field among extra fields.
bool TimestampOf(const char* extra, std::size_t len, std::time_t* t) {
  std::size_t n = 0;
  const char* d = FindField(extra, len, TimestampId, &n);
  // One byte of flags and four of time are the least that can hold a modification time, and bit 0
  // must say that it is there.
  if (!d || n < 5 || !(d[0] & 1)) return false;
  *t = static_cast<std::time_t>(Get32(d + 1));
  return true;
}

}  // namespace

bool OldDirectory::Read(int fd, std::uint64_t fileSize, std::string* why) {
  fileSize_ = fileSize;
  *why = "not a zip archive";
  cd_.clear();
  starts_.clear();
  table_.clear();
  comment_.clear();
  // An empty file counts as an archive with no members: the table stays empty and Find gives -1
  // for any name.
  if (fileSize == 0) return true;
  // The end record is 22 bytes and its comment at most 65535, so it must start within the last
  // 65557 bytes of the file.
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, EndSize + 65535));
  std::string t(tail, '\0');
  if (!ReadAllAt(fd, t.data(), tail, static_cast<off_t>(fileSize - tail))) return false;
  for (std::size_t at = tail - EndSize + 1; at-- > 0;) {
    if (t.compare(at, 4, "PK\x05\x06") != 0) continue;
    const char* e = t.data() + at;
    // The signature may also turn up by chance, in a comment for instance. A candidate counts only
    // if its own comment fits in the file, and ReadFrom must then find a sound directory behind
    // it.
    if (at + EndSize + Get16(e + 20) > tail) continue;
    std::uint64_t endAt = fileSize - tail + at;
    if (ReadFrom(fd, endAt, e, why)) {
      comment_.assign(e + EndSize, Get16(e + 20));
      Index();
      return true;
    }
    // An archive split over several files is a final answer with its own message; looking further
    // back could only replace it with a vaguer one.
    if (why->find("disk") != std::string::npos) return false;
  }
  return false;
}

// The central directory of the end record e at endAt.
namespace {

// Where the central directory of end record e at endAt lies: its offset,
// size and count as recorded, and the shift of every offset where the
// archive's offsets were never adjusted for a stub in front of it (the
// directory then lies later than recorded, just before its end record, or
// the Zip64 end record just before its locator). False when there is no
// such directory; *multi for an archive split over several files.
bool FindDirectory(int fd, std::uint64_t endAt, const char* e, std::uint64_t* count,
                   std::uint64_t* size, std::uint64_t* offset, std::uint64_t* shift, bool* multi) {
  *count = Get16(e + 10);
  *size = Get32(e + 12);
  *offset = Get32(e + 16);
  *shift = 0;
  *multi = Get16(e + 4) != 0 || Get16(e + 6) != 0 || Get16(e + 8) != Get16(e + 10);
  char loc[20], e64[56];
  // When a Zip64 locator comes right before the end record, count, size and offset are all taken
  // from the Zip64 end record and the plain ones are dropped.
  if (endAt >= 20 && ReadAllAt(fd, loc, 20, static_cast<off_t>(endAt - 20)) &&
      std::memcmp(loc, "PK\x06\x07", 4) == 0) {
    std::uint64_t recorded = Get64(loc + 8), at = recorded;
    if (!ReadAllAt(fd, e64, 56, static_cast<off_t>(at)) || std::memcmp(e64, "PK\x06\x06", 4) != 0) {
      // Locator and Zip64 end record take 76 bytes, and without that much room the subtraction
      // below would wrap.
      if (endAt < 20 + 56) return false;
      at = endAt - 20 - 56;
      // A stub in front can only move records later in the file, so a place before the recorded
      // one is turned down; the unsigned shift could not express it.
      if (at < recorded || !ReadAllAt(fd, e64, 56, static_cast<off_t>(at)) ||
          std::memcmp(e64, "PK\x06\x06", 4) != 0)
        return false;
      *shift = at - recorded;
    }
    *multi = Get32(e64 + 16) != 0 || Get32(e64 + 20) != 0 || Get64(e64 + 24) != Get64(e64 + 32);
    *count = Get64(e64 + 32);
    *size = Get64(e64 + 40);
    *offset = Get64(e64 + 48);
    return true;
  }
  char sig[4];
  auto centralAt = [&](std::uint64_t at) {
    return ReadAllAt(fd, sig, 4, static_cast<off_t>(at)) && std::memcmp(sig, "PK\x01\x02", 4) == 0;
  };
  // The directory should end where the end record starts. If there is a gap and no central record
  // at the recorded offset, the gap is tried as the shift: offset 1000, size 200 and end record at
  // 1700 give 500, which is kept if a record starts at 1500. An empty directory has no signature
  // to test, so its gap is taken as it is.
  if (*offset + *size < endAt && (*size == 0 || !centralAt(*offset))) {
    std::uint64_t gap = endAt - *offset - *size;
    if (*size == 0 || centralAt(*offset + gap)) *shift = gap;
  }
  return true;
}

}  // namespace

bool OldDirectory::ReadFrom(int fd, std::uint64_t endAt, const char* e, std::string* why) {
  std::uint64_t count = 0, size = 0, offset = 0, shift = 0;
  bool multi = false;
  if (!FindDirectory(fd, endAt, e, &count, &size, &offset, &shift, &multi)) return false;
  if (multi) {
    *why = "Multi-disk zip archives not supported";
    return false;
  }
  // Written with subtractions, so that huge recorded values cannot wrap a sum. A record takes at
  // least 46 bytes, which ties the count to the directory's size before any memory is set aside
  // for it.
  if (offset > endAt - shift || size > endAt - shift - offset || count > size / CentralSize)
    return false;
  cd_.resize(static_cast<std::size_t>(size));
  if (!ReadAllAt(fd, cd_.data(), cd_.size(), static_cast<off_t>(offset + shift))) return false;
  starts_.reserve(static_cast<std::size_t>(count));
  std::uint64_t first = offset;
  std::size_t at = 0;
  while (at < cd_.size() && starts_.size() < count) {
    const char* r = cd_.data() + at;
    // The fixed part must be inside the buffer before the three lengths are read from it, and the
    // whole record before LocateMember follows them.
    if (at + CentralSize > cd_.size() || std::memcmp(r, "PK\x01\x02", 4) != 0) return false;
    std::size_t len = CentralSize + Get16(r + 28) + Get16(r + 30) + Get16(r + 32);
    Where w;
    // Members lie before the directory, so an offset at or past its start cannot be right. Both
    // sides are as recorded here; the shift is added only when a member is located.
    if (at + len > cd_.size() || !LocateMember(r, &w) || w.offset >= offset) return false;
    first = std::min(first, w.offset);
    starts_.push_back(at);
    at += len;
  }
  if (starts_.size() != count) return false;
  shift_ = shift;
  // The lowest member offset is where the archive proper begins, and what comes before it is the
  // stub. With no members it is the start of the directory.
  stub_ = first + shift;
  dataEnd_ = offset + shift;
  return true;
}

// Where member i lies in the file (its offset shifted where the archive's
// offsets were never adjusted).
OldDirectory::Where OldDirectory::Locate(std::size_t i) const {
  Where w;
  // The result needs no test: ReadFrom turns down a directory in which any record fails this same
  // call.
  LocateMember(cd_.data() + starts_[i], &w);
  w.offset += shift_;
  return w;
}

// The name that Index and Find both work with, from the first source that applies: the raw bytes
// if flagged as UTF-8, then the Unicode path field, then the raw bytes decoded.
std::string OldDirectory::LookupName(std::size_t i) const {
  const char* r = cd_.data() + starts_[i];
  std::string raw(r + CentralSize, Get16(r + 28));
  if (Get16(r + 8) & Utf8Flag) return raw;
  std::size_t n = 0;
  const char* u = FindField(r + CentralSize + raw.size(), Get16(r + 30), UnicodePathId, &n);
  // The field carries the CRC of the raw name it was made for. If the name was changed later
  // without the field, the two no longer agree and the field is passed over.
  if (u && n >= 5 && u[0] == 1 &&
      Get32(u + 1) ==
          crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())))
    return std::string(u + 5, n - 5);
  return DecodeName(raw);
}

void OldDirectory::Index() {
  // A power of two, so that a mask can pick the place, and at least twice the number of members:
  // 10 members get 32 places. Some places thus stay free, and they end every search.
  std::size_t size = 16;
  while (size < 2 * starts_.size()) size *= 2;
  table_.assign(size, 0);
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    std::size_t h = std::hash<std::string>()(LookupName(i)) & (size - 1);
    while (table_[h] != 0) {
      // For a name that occurs twice the first record keeps the place, so Find gives the first
      // one.
      if (LookupName(table_[h] - 1) == LookupName(i)) break;
      h = (h + 1) & (size - 1);
    }
    // Stores i + 1, because 0 marks a free place.
    if (table_[h] == 0) table_[h] = static_cast<std::uint32_t>(i + 1);
  }
}

std::int64_t OldDirectory::Find(std::string_view name) const {
  if (table_.empty()) return -1;
  std::size_t mask = table_.size() - 1;
  std::string key(name);
  for (std::size_t h = std::hash<std::string>()(key) & mask; table_[h] != 0; h = (h + 1) & mask)
    if (LookupName(table_[h] - 1) == key) return static_cast<std::int64_t>(table_[h] - 1);
  return -1;
}

// Tries the central record's timestamp, then the one in the local header, and last the DOS date,
// which has two-second steps and is reported with *exact false. The file is read only when the
// central record has no timestamp.
bool OldDirectory::Time(std::size_t i, int fd, std::time_t* t, bool* exact) const {
  const char* r = cd_.data() + starts_[i];
  *exact = true;
  if (TimestampOf(r + CentralSize + Get16(r + 28), Get16(r + 30), t)) return true;
  Where w = Locate(i);
  char h[LocalSize];
  if (!ReadAllAt(fd, h, LocalSize, static_cast<off_t>(w.offset)) ||
      std::memcmp(h, "PK\x03\x04", 4) != 0)
    return false;
  std::string extra(Get16(h + 28), '\0');
  // The local header has its own name and extra lengths, which may differ from the central ones,
  // so the extra fields are found through them.
  if (!ReadAllAt(fd, extra.data(), extra.size(),
                 static_cast<off_t>(w.offset + LocalSize + Get16(h + 26))))
    return false;
  if (TimestampOf(extra.data(), extra.size(), t)) return true;
  *exact = false;
  *t = FromDos(Get16(r + 12), Get16(r + 14));
  return true;
}

// The bytes at at of the old archive on fd, through the window.
const char* OldDirectory::Bytes(int fd, std::uint64_t at, std::size_t len) const {
  if (!window_ || window_->Fd() != fd) window_ = std::make_unique<FileWindow>(fd, fileSize_);
  return window_->Get(at, len);
}

bool OldDirectory::Copy(std::size_t i, int fd, ArchiveFile& out, CentralDirectory& cd,
                        std::string* why) const {
  const char* r = cd_.data() + starts_[i];
  std::size_t len = CentralSize + Get16(r + 28) + Get16(r + 30) + Get16(r + 32);
  // Left empty when writing to out fails, so a caller can tell that from trouble with the old
  // archive, which always sets a reason.
  why->clear();
  Where w = Locate(i);
  const char* at = w.offset + LocalSize > dataEnd_ ? nullptr : Bytes(fd, w.offset, LocalSize);
  if (!at || std::memcmp(at, "PK\x03\x04", 4) != 0) {
    *why = "no local header where the central directory says";
    return false;
  }
  char h[LocalSize];
  // A copy of its own, so the fields can still be read after later calls to Bytes, whatever these
  // do to the window.
  std::memcpy(h, at, LocalSize);
  std::uint64_t total = LocalSize + Get16(h + 26) + Get16(h + 28) + w.compSize;
  // With this flag a descriptor follows the data: an optional 4-byte signature, the CRC and two
  // sizes of 4 or 8 bytes. That is 12 or 16 bytes in the plain form, 20 or 24 with Zip64.
  if (Get16(h + 6) & DescriptorFlag) {
    std::size_t extraLen = Get16(h + 28), n = 0;
    const char* extra = Bytes(fd, w.offset + LocalSize + Get16(h + 26), extraLen);
    bool zip64 = w.zip64 || (extra && FindField(extra, extraLen, Zip64Id, &n) != nullptr);
    const char* sig = Bytes(fd, w.offset + total, 4);
    total += (sig && std::memcmp(sig, "PK\x07\x08", 4) == 0 ? 4 : 0) + 4 + (zip64 ? 16 : 8);
  }
  if (total > dataEnd_ - w.offset) {
    *why = "its data run past the central directory";
    return false;
  }
  std::uint64_t newOffset = out.Tell();
  for (std::uint64_t done = 0; done < total;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(CopyBuffer, total - done));
    const char* bytes = Bytes(fd, w.offset + done, n);
    if (!bytes) {
      *why = "it cannot be read";
      return false;
    }
    if (!out.Write(bytes, n)) return false;
    done += n;
  }
  // Added only after the last byte is written, so a copy that fails leaves no record in the new
  // directory.
  cd.AddCopied(std::string_view(r, len), newOffset);
  return true;
}

namespace {

// The reader's reasons, in its words.
enum Reason : std::uint8_t {
  None,
  NoHeader,
  CutShort,
  OtherName,
  OtherMethod,
  OtherSizes,
  Past,
  Overlap
};
// Indexed by Reason, so the texts must stay in the order of the enumerators.
constexpr const char* ReasonText[] = {
    "",
    "no local header where the central directory says - refused",
    "local header cut short - refused",
    "local header names another member - refused",
    "local header gives another method - refused",
    "local header gives other sizes - refused",
    "data run past the end of the members - refused",
    OverlapRefusal,
};

// Where a member's local header, data and their end lie.
struct Span {
  std::uint64_t start = 0, end = 0;
  std::size_t index = 0;
};

// Says how the local header h (with its name and extra fields) of the
// member of central record r disagrees with the record.
Reason Mismatch(const char* h, const char* r, const OldDirectory::Where& w) {
  // h must point to the whole header with its name and extra fields, not just the fixed 30 bytes.
  std::size_t nameLen = Get16(h + 26), extraLen = Get16(h + 28);
  std::size_t centralName = Get16(r + 28);
  if (nameLen != centralName || std::memcmp(h + LocalSize, r + CentralSize, nameLen) != 0)
    return OtherName;
  if (Get16(h + 8) != Get16(r + 10)) return OtherMethod;
  std::uint32_t comp32 = Get32(h + 18), size32 = Get32(h + 22);
  std::uint64_t comp = comp32, size = size32;
  const char* extra = h + LocalSize + nameLen;
  std::size_t k = 0;
  // Here too the Zip64 values come in the order size, compressed size, and k moves on only if the
  // size was marked.
  bool known = (size32 != Max32 || Zip64Value(extra, extraLen, k++, &size)) &&
               (comp32 != Max32 || Zip64Value(extra, extraLen, k, &comp));
  std::uint64_t centralSize = Get32(r + 24);
  if (centralSize == Max32)
    Zip64Value(r + CentralSize + centralName, Get16(r + 30), 0, &centralSize);
  // With a data descriptor the local header may leave the sizes zero.
  bool deferred = (Get16(h + 6) & DescriptorFlag) != 0 && comp == 0 && size == 0;
  // Sizes of zero are excused only together with the descriptor flag. If the flag is set but sizes
  // are given, they must still agree with the central record.
  if (!deferred && (!known || comp != w.compSize || size != centralSize)) return OtherSizes;
  return None;
}

}  // namespace

// Gives at most one reason per member, in the order of the central directory, and an empty list
// when there is nothing to refuse.
std::vector<std::pair<std::size_t, std::string>> OldDirectory::Refusals(int fd) const {
  std::vector<Reason> refused(starts_.size(), None), mismatch(starts_.size(), None);
  std::vector<Span> spans;
  // The headers are read in the order they lie in, through the window.
  std::vector<std::uint32_t> order(starts_.size());
  std::vector<std::uint64_t> offsets(starts_.size());
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
    offsets[i] = Locate(i).offset;
  }
  if (!std::is_sorted(offsets.begin(), offsets.end()))
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return offsets[a] < offsets[b]; });
  // Swapping with an empty vector gives the memory back before the long pass over the headers;
  // clear() would keep it.
  std::vector<std::uint64_t>().swap(offsets);
  for (std::uint32_t i : order) {
    const char* r = cd_.data() + starts_[i];
    Where w = Locate(i);
    const char* h = w.offset + LocalSize > dataEnd_ ? nullptr : Bytes(fd, w.offset, LocalSize);
    if (!h || std::memcmp(h, "PK\x03\x04", 4) != 0) {
      refused[i] = NoHeader;
      continue;
    }
    std::size_t headerLen = LocalSize + Get16(h + 26) + Get16(h + 28);
    // Asked for again at full length, since the first call covered only the fixed part.
    h = Bytes(fd, w.offset, headerLen);
    if (!h) {
      refused[i] = CutShort;
      continue;
    }
    // Kept apart from refused, so that a member whose header disagrees still gets a span and is
    // tested for overlap with the others.
    mismatch[i] = Mismatch(h, r, w);
    std::uint64_t dataAt = w.offset + headerLen;
    if (dataAt > dataEnd_ || w.compSize > dataEnd_ - dataAt) {
      refused[i] = Past;
      continue;
    }
    // The span ends with the member's data; a data descriptor after it is not counted.
    spans.push_back(Span{w.offset, dataAt + w.compSize, i});
  }
  // Every member's header and data must lie apart from every other's.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::uint64_t reach = 0;
  std::size_t owner = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    // Compared with the furthest end so far and not just with the span before. With spans 0-100,
    // 10-20 and 50-60, the third is clear of the second but lies inside the first, which is still
    // the owner of reach.
    if (k > 0 && spans[k].start < reach) {
      if (refused[spans[k].index] == None) refused[spans[k].index] = Overlap;
      if (refused[owner] == None) refused[owner] = Overlap;
    }
    if (k == 0 || spans[k].end > reach) {
      reach = spans[k].end;
      owner = spans[k].index;
    }
  }
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    // A bad place in the file outranks a header that merely disagrees, so the mismatch is told
    // only when nothing else was found.
    Reason why = refused[i] != None ? refused[i] : mismatch[i];
    if (why != None) out.emplace_back(i, ReasonText[why]);
  }
  return out;
}

}  // namespace archive
