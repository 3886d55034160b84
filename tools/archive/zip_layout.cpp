#include "tools/archive/zip_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/posix.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/zip_bytes.h"

namespace archive {

namespace {

constexpr std::uint32_t Max32 = 0xFFFFFFFFu;
constexpr std::size_t EndRecordSize = 22;
constexpr std::size_t LocatorSize = 20;
constexpr std::size_t CentralEntrySize = 46;
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::uint16_t Zip64Extra = 0x0001;
constexpr std::uint16_t DataDescriptorFlag = 0x0008;
constexpr std::uint16_t AesMethodId = 99;  // WinZip AES

// Reads len bytes at offset; false when the file is shorter.
bool ReadAt(int fd, std::uint64_t offset, std::size_t len, std::string* out) {
  out->assign(len, '\0');
  return ReadAllAt(fd, out->data(), len, static_cast<off_t>(offset));
}

// The sizes and offset a Zip64 extra field holds for the fields that are
// 0xFFFFFFFF, in their fixed order. False when the field is too short.
bool ApplyZip64(const std::string& extra, bool wantSize, bool wantComp, bool wantOffset,
                std::uint64_t* size, std::uint64_t* comp, std::uint64_t* offset) {
  if (!wantSize && !wantComp && !wantOffset) return true;
  std::string z;
  if (!FindExtraField(extra, Zip64Extra, &z)) return false;
  std::size_t at = 0;
  for (auto [want, field] :
       {std::pair{wantSize, size}, std::pair{wantComp, comp}, std::pair{wantOffset, offset}}) {
    if (!want) continue;
    if (at + 8 > z.size()) return false;
    *field = Get64(z, at);
    at += 8;
  }
  return true;
}

constexpr std::size_t End64Size = 56;

// True when a central directory entry starts at offset.
bool CentralEntryAt(int fd, std::uint64_t offset) {
  std::string sig;
  return ReadAt(fd, offset, 4, &sig) && sig == "PK\x01\x02";
}

// The central directory found through the end record at endAt: its offset
// and size as recorded, and the shift to add to every offset the archive
// records: 0, or the length of a stub put in front of the archive without
// its offsets adjusted (found as Info-ZIP's unzip finds it: the directory
// lies that much later than its recorded offset, just before its end);
// also its number of entries, and whether the archive spans several disks.
// False when the records do not hold together.
bool CentralDirectory(int fd, const std::string& end, std::uint64_t endAt, std::uint64_t* offset,
                      std::uint64_t* size, std::uint64_t* shift, std::uint64_t* count,
                      bool* multiDisk) {
  *size = Get32(end, 12);
  *offset = Get32(end, 16);
  *shift = 0;
  *count = Get16(end, 10);
  *multiDisk = Get16(end, 4) != 0 || Get16(end, 6) != 0;
  if (Get16(end, 8) != Get16(end, 10)) return false;
  std::uint64_t cdEnd = endAt;
  std::string locator;
  if (endAt >= LocatorSize && ReadAt(fd, endAt - LocatorSize, LocatorSize, &locator) &&
      locator.compare(0, 4, "PK\x06\x07") == 0) {
    std::uint64_t recorded = Get64(locator, 8);
    std::uint64_t at = recorded;
    std::string end64;
    if (!ReadAt(fd, at, End64Size, &end64) || end64.compare(0, 4, "PK\x06\x06") != 0) {
      // Never adjusted: the Zip64 end record lies just before its locator.
      if (endAt < LocatorSize + End64Size) return false;
      at = endAt - LocatorSize - End64Size;
      if (at < recorded || !ReadAt(fd, at, End64Size, &end64) ||
          end64.compare(0, 4, "PK\x06\x06") != 0)
        return false;
      *shift = at - recorded;
    }
    *count = Get64(end64, 32);
    *size = Get64(end64, 40);
    *offset = Get64(end64, 48);
    *multiDisk = Get32(end64, 16) != 0 || Get32(end64, 20) != 0;
    return Get64(end64, 24) == *count;
  }
  if (*offset + *size < cdEnd && (*size == 0 || !CentralEntryAt(fd, *offset))) {
    std::uint64_t gap = cdEnd - *offset - *size;
    if (*size == 0 || CentralEntryAt(fd, *offset + gap)) *shift = gap;
  }
  return true;
}

// The end records of the archive, from the one nearest the end back (an
// end record lies within the last 64 KiB, its comment, and 22 bytes): for
// each whose central directory lies within the file, visit(cd, cdOffset,
// shift, count, endAt) with the directory's bytes (to keep, if it wants),
// its true offset, the entries the end record counts and where the end
// record lies, until visit gives true.
// False with the reason in *why when none does; *multiDisk (when given) is
// set when the first end record found is that of an archive of several
// disks, which is not read.
template <class Visit>
bool VisitEndRecords(int fd, std::string* why, Visit visit, bool* multiDisk = nullptr) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  if (fileSize < EndRecordSize) {
    *why = "no end of central directory";
    return false;
  }
  std::uint64_t tailLen = std::min<std::uint64_t>(fileSize, 0xFFFF + EndRecordSize);
  std::string tail;
  if (!ReadAt(fd, fileSize - tailLen, static_cast<std::size_t>(tailLen), &tail)) {
    *why = "cannot read the end of the archive";
    return false;
  }
  for (std::size_t k = tail.size() - EndRecordSize + 1; k-- > 0;) {
    if (tail.compare(k, 4, "PK\x05\x06") != 0) continue;
    std::string end = tail.substr(k, EndRecordSize);
    std::uint64_t endAt = fileSize - tailLen + k;
    std::uint64_t cdOffset = 0, cdSize = 0, shift = 0, count = 0;
    bool split = false;
    if (!CentralDirectory(fd, end, endAt, &cdOffset, &cdSize, &shift, &count, &split)) continue;
    if (split) {
      if (multiDisk) *multiDisk = true;
      *why = "Multi-disk zip archives not supported";
      return false;
    }
    if (cdOffset > endAt - shift || cdSize > endAt - shift - cdOffset ||
        cdSize > (std::uint64_t{1} << 32))
      continue;
    std::string cd;
    if (!ReadAt(fd, cdOffset + shift, static_cast<std::size_t>(cdSize), &cd)) continue;
    if (visit(cd, cdOffset + shift, shift, count, endAt)) return true;
  }
  *why = "the central directory cannot be read";
  return false;
}

// Any number of entries, for ParseCentral.
constexpr std::uint64_t AnyCount = ~std::uint64_t{0};

// Parses the central directory; false when it is not one of expected
// entries (AnyCount: of any number).
bool ParseCentral(const std::string& cd, std::uint64_t expected,
                  std::vector<MemberLayout>* members) {
  members->clear();
  std::size_t at = 0;
  while (at < cd.size()) {
    if (at + CentralEntrySize > cd.size() || cd.compare(at, 4, "PK\x01\x02") != 0) return false;
    std::size_t nameLen = Get16(cd, at + 28), extraLen = Get16(cd, at + 30),
                commentLen = Get16(cd, at + 32);
    if (at + CentralEntrySize + nameLen + extraLen + commentLen > cd.size()) return false;
    if (expected != AnyCount && members->size() >= expected) return false;
    MemberLayout m;
    m.flags = Get16(cd, at + 8);
    m.method = Get16(cd, at + 10);
    m.crc = Get32(cd, at + 16);
    std::uint32_t comp = Get32(cd, at + 20), size = Get32(cd, at + 24), offset = Get32(cd, at + 42);
    m.compSize = comp;
    m.size = size;
    m.localOffset = offset;
    m.name = cd.substr(at + CentralEntrySize, nameLen);
    m.centralExtra = cd.substr(at + CentralEntrySize + nameLen, extraLen);
    if (!ApplyZip64(m.centralExtra, size == Max32, comp == Max32, offset == Max32, &m.size,
                    &m.compSize, &m.localOffset))
      m.refusal = "damaged Zip64 field - refused";
    members->push_back(std::move(m));
    at += CentralEntrySize + nameLen + extraLen + commentLen;
  }
  return expected == AnyCount || members->size() == expected;
}

constexpr const char* RefusalTexts[] = {
    "",
    "damaged Zip64 field - refused",
    "no local header where the central directory says - refused",
    "local header cut short - refused",
    "local header names another member - refused",
    "local header gives another method - refused",
    "local header gives other sizes - refused",
    "data run past the end of the members - refused",
    OverlapRefusal,
};

// A Windows FILETIME (100 ns since 1601) as a Unix time and nanoseconds.
std::time_t FromFileTime(std::uint64_t ft, long* nsec) {
  *nsec = static_cast<long>(ft % 10000000ULL) * 100;
  return static_cast<std::time_t>(ft / 10000000ULL) - static_cast<std::time_t>(11644473600LL);
}

// The modification time of an NTFS extra field (0x000a), to 100 ns: its
// attribute 1 holds the modification, access and creation times.
bool NtfsTime(const std::string& extra, std::time_t* t, long* nsec) {
  std::string f;
  if (!FindExtraField(extra, 0x000a, &f)) return false;
  std::size_t at = 4;
  while (at + 4 <= f.size()) {
    std::uint16_t tag = Get16(f, at), len = Get16(f, at + 2);
    if (at + 4 + len > f.size()) return false;
    if (tag == 1 && len >= 8) {
      std::uint64_t ft = Get64(f, at + 4);
      if (ft == 0) return false;
      *t = FromFileTime(ft, nsec);
      return true;
    }
    at += 4 + static_cast<std::size_t>(len);
  }
  return false;
}

// The modification time of an extended timestamp field (0x5455).
bool UnixTime(const std::string& extra, std::time_t* t) {
  std::string f;
  if (!FindExtraField(extra, 0x5455, &f) || f.size() < 5 || !(f[0] & 1)) return false;
  *t = static_cast<std::time_t>(Get32(f, 1));
  return true;
}

// The modification time of the old Unix field of Info-ZIP (0x5855, "UX"):
// the access time, then the modification time (then, in a local header, the
// owner's ids).
bool OldUnixTime(const std::string& extra, std::time_t* t) {
  std::string f;
  if (!FindExtraField(extra, 0x5855, &f) || f.size() < 8) return false;
  *t = static_cast<std::time_t>(Get32(f, 4));
  return true;
}

// A DOS date and time in local time, as libzip reads it.
std::time_t FromDosTime(std::uint32_t dateTime) {
  thread_local std::uint32_t last = 0;
  thread_local std::time_t lastTime = 0;
  thread_local bool have = false;
  if (have && dateTime == last) return lastTime;
  std::uint16_t dtime = static_cast<std::uint16_t>(dateTime), ddate = dateTime >> 16;
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_year = ((ddate >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((ddate >> 5) & 15) - 1;
  tm.tm_mday = ddate & 31;
  tm.tm_hour = (dtime >> 11) & 31;
  tm.tm_min = (dtime >> 5) & 63;
  tm.tm_sec = (dtime << 1) & 62;
  lastTime = std::mktime(&tm);
  last = dateTime;
  have = true;
  return lastTime;
}

}  // namespace

bool FindExtraField(const std::string& extra, std::uint16_t id, std::string* data) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    std::uint16_t fieldId = Get16(extra, at);
    std::size_t len = Get16(extra, at + 2);
    if (at + 4 + len > extra.size()) return false;
    if (fieldId == id) {
      *data = extra.substr(at + 4, len);
      return true;
    }
    at += 4 + len;
  }
  return false;
}

const char* RefusalText(Refusal r) {
  return RefusalTexts[static_cast<std::size_t>(r)];
}

std::uint16_t ZipDirectory::Field16(std::size_t i, std::size_t at) const {
  return Get16(cd_, spans_[i].recordAt + at);
}
std::uint32_t ZipDirectory::Field32(std::size_t i, std::size_t at) const {
  return Get32(cd_, spans_[i].recordAt + at);
}

std::string_view ZipDirectory::RawName(std::size_t i) const {
  return std::string_view(cd_).substr(spans_[i].recordAt + CentralEntrySize, Field16(i, 28));
}

std::string_view ZipDirectory::CentralExtra(std::size_t i) const {
  return std::string_view(cd_).substr(spans_[i].recordAt + CentralEntrySize + Field16(i, 28),
                                      Field16(i, 30));
}

std::uint64_t ZipDirectory::DataOffset(std::size_t i) const {
  return spans_[i].headerLen ? spans_[i].localOffset + spans_[i].headerLen : 0;
}

std::string ZipDirectory::LocalExtra(int fd, std::size_t i) const {
  const Span& s = spans_[i];
  if (!s.localExtra || s.headerLen == 0) return {};
  std::string h;
  if (!ReadAt(fd, s.localOffset, LocalHeaderSize, &h)) return {};
  std::size_t nameLen = Get16(h, 26), extraLen = Get16(h, 28);
  std::string extra;
  if (!ReadAt(fd, s.localOffset + LocalHeaderSize + nameLen, extraLen, &extra)) return {};
  return extra;
}

MemberLayout ZipDirectory::Layout(int fd, std::size_t i, bool localExtra) const {
  MemberLayout m;
  m.name = std::string(RawName(i));
  m.flags = Flags(i);
  m.method = Method(i);
  m.crc = Crc(i);
  m.compSize = CompSize(i);
  m.size = Size(i);
  m.localOffset = LocalOffset(i);
  m.dataOffset = DataOffset(i);
  if (localExtra) m.localExtra = LocalExtra(fd, i);
  m.centralExtra = std::string(CentralExtra(i));
  m.refusal = RefusalText(RefusalOf(i));
  return m;
}

// Parses cd_; false when it is not one of expected entries.
bool ZipDirectory::Parse(std::uint64_t expected) {
  spans_.clear();
  if (expected > cd_.size() / CentralEntrySize) return false;
  spans_.reserve(static_cast<std::size_t>(expected));
  std::size_t at = 0;
  while (at < cd_.size()) {
    if (at + CentralEntrySize > cd_.size() || cd_.compare(at, 4, "PK\x01\x02") != 0) return false;
    std::size_t nameLen = Get16(cd_, at + 28), extraLen = Get16(cd_, at + 30),
                commentLen = Get16(cd_, at + 32);
    if (at + CentralEntrySize + nameLen + extraLen + commentLen > cd_.size()) return false;
    if (spans_.size() >= expected) return false;
    Span m;
    m.recordAt = static_cast<std::uint32_t>(at);
    std::uint32_t comp = Get32(cd_, at + 20), size = Get32(cd_, at + 24),
                  offset = Get32(cd_, at + 42);
    m.compSize = comp;
    m.size = size;
    m.localOffset = offset;
    std::string extra = cd_.substr(at + CentralEntrySize + nameLen, extraLen);
    if (!ApplyZip64(extra, size == Max32, comp == Max32, offset == Max32, &m.size, &m.compSize,
                    &m.localOffset))
      m.refusal = Refusal::Zip64Damaged;
    spans_.push_back(m);
    at += CentralEntrySize + nameLen + extraLen + commentLen;
  }
  return spans_.size() == expected;
}

const char* FileWindow::Get(std::uint64_t offset, std::size_t len, bool dense) {
  if (offset >= start_ && offset - start_ + len <= buf_.size())
    return buf_.data() + (offset - start_);
  if (offset > fileSize_ || len > fileSize_ - offset) return nullptr;
  std::uint64_t want = std::max<std::uint64_t>(len, dense ? Size : 0);
  want = std::min<std::uint64_t>(want, fileSize_ - offset);
  if (!ReadAt(fd_, offset, static_cast<std::size_t>(want), &buf_)) {
    buf_.clear();
    return nullptr;
  }
  start_ = offset;
  return buf_.data();
}

// Reads every member's local header (in the order of their offsets) and
// sets where its data start; a missing header refuses the member, one that
// disagrees with the central entry gives the reason in mismatch.
void ZipDirectory::CheckLocalHeaders(int fd, std::uint64_t centralAt, std::uint64_t fileSize,
                                     const std::vector<std::uint32_t>& order,
                                     std::vector<Refusal>& mismatch) {
  FileWindow reader(fd, fileSize);
  for (std::size_t k = 0; k < order.size(); ++k) {
    Span& m = spans_[order[k]];
    bool dense = k + 1 < order.size() &&
                 spans_[order[k + 1]].localOffset - m.localOffset < FileWindow::Size / 2;
    const char* h = m.localOffset + LocalHeaderSize > centralAt
                        ? nullptr
                        : reader.Get(m.localOffset, LocalHeaderSize, dense);
    if (!h || std::memcmp(h, "PK\x03\x04", 4) != 0) {
      if (m.refusal == Refusal::None) m.refusal = Refusal::NoLocalHeader;
      continue;
    }
    std::string head(h, LocalHeaderSize);
    std::size_t nameLen = Get16(head, 26), extraLen = Get16(head, 28);
    const char* rest = reader.Get(m.localOffset + LocalHeaderSize, nameLen + extraLen, dense);
    if (!rest) {
      if (m.refusal == Refusal::None) m.refusal = Refusal::LocalCutShort;
      continue;
    }
    m.headerLen = static_cast<std::uint32_t>(LocalHeaderSize + nameLen + extraLen);
    m.localExtra = extraLen > 0;
    if (m.refusal != Refusal::None) continue;
    std::size_t i = order[k];
    std::string_view name = RawName(i);
    if (nameLen != name.size() || std::memcmp(rest, name.data(), nameLen) != 0) {
      mismatch[i] = Refusal::LocalName;
      continue;
    }
    if (Get16(head, 8) != Method(i)) {
      mismatch[i] = Refusal::LocalMethod;
      continue;
    }
    std::uint32_t comp32 = Get32(head, 18), size32 = Get32(head, 22);
    std::uint64_t comp = comp32, size = size32, unused = 0;
    std::string localExtra(rest + nameLen, extraLen);
    bool sizesKnown =
        ApplyZip64(localExtra, size32 == Max32, comp32 == Max32, false, &size, &comp, &unused);
    // With a data descriptor the local header may leave the sizes zero.
    bool deferred = (Get16(head, 6) & DataDescriptorFlag) != 0 && comp == 0 && size == 0;
    if (!deferred && (!sizesKnown || comp != m.compSize || size != m.size))
      mismatch[i] = Refusal::LocalSizes;
  }
}

// Refuses members whose header and data run past the central directory or
// into another member's.
void ZipDirectory::CheckOverlaps(std::uint64_t centralAt, const std::vector<std::uint32_t>& order) {
  std::uint64_t reach = 0;
  std::size_t owner = 0;
  bool any = false;
  for (std::uint32_t i : order) {
    Span& m = spans_[i];
    std::uint64_t dataOffset = DataOffset(i);
    if (dataOffset == 0) continue;
    if (dataOffset > centralAt || m.compSize > centralAt - dataOffset) {
      if (m.refusal == Refusal::None) m.refusal = Refusal::PastEnd;
      continue;
    }
    std::uint64_t end = dataOffset + m.compSize;
    if (any && m.localOffset < reach) {
      if (m.refusal == Refusal::None) m.refusal = Refusal::Overlap;
      if (spans_[owner].refusal == Refusal::None) spans_[owner].refusal = Refusal::Overlap;
    }
    if (!any || end > reach) {
      reach = end;
      owner = i;
      any = true;
    }
  }
}

namespace {

// The archive comment of the end record at endAt.
std::string CommentAt(int fd, std::uint64_t endAt) {
  std::string end, comment;
  if (!ReadAt(fd, endAt, EndRecordSize, &end) ||
      !ReadAt(fd, endAt + EndRecordSize, Get16(end, 20), &comment))
    return {};
  return comment;
}

}  // namespace

bool ZipDirectory::Read(int fd, std::string* why, DirectoryFault* fault, std::uint64_t expected) {
  *fault = DirectoryFault::NotZip;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    *fault = DirectoryFault::Unreadable;
    return false;
  }
  std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  bool multiDisk = false;
  // The end record nearest the end whose central directory reads back as
  // the members it counts (or expected) is taken.
  auto visit = [&](std::string& cd, std::uint64_t cdOffset, std::uint64_t shift,
                   std::uint64_t count, std::uint64_t endAt) {
    cd_.swap(cd);
    if (!Parse(expected == AnyMembers ? count : expected)) return false;
    shift_ = shift;
    for (Span& s : spans_) s.localOffset += shift;
    comment_ = CommentAt(fd, endAt);
    std::vector<std::uint32_t> order(spans_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return spans_[a].localOffset < spans_[b].localOffset;
    });
    std::vector<Refusal> mismatch(spans_.size(), Refusal::None);
    CheckLocalHeaders(fd, cdOffset, fileSize, order, mismatch);
    CheckOverlaps(cdOffset, order);
    // An overlap is named first (the shared local header of a bomb also
    // names another member); then a header that disagrees.
    for (std::size_t i = 0; i < spans_.size(); ++i)
      if (spans_[i].refusal == Refusal::None) spans_[i].refusal = mismatch[i];
    return true;
  };
  if (VisitEndRecords(fd, why, visit, &multiDisk)) return true;
  if (multiDisk) *fault = DirectoryFault::MultiDisk;
  cd_.clear();
  spans_.clear();
  return false;
}

std::time_t MemberTimeOf(const ZipDirectory& dir, int fd, std::size_t i, bool* exact, long* nsec) {
  long ns = 0;
  if (exact) *exact = true;
  if (!nsec) nsec = &ns;
  *nsec = 0;
  std::string central(dir.CentralExtra(i)), local;
  std::time_t t = 0;
  if (UnixTime(central, &t)) return t;
  if (dir.HasLocalExtra(i)) local = dir.LocalExtra(fd, i);
  if (UnixTime(local, &t) || OldUnixTime(central, &t) || OldUnixTime(local, &t) ||
      NtfsTime(central, &t, nsec) || NtfsTime(local, &t, nsec))
    return t;
  if (exact) *exact = false;
  return FromDosTime(dir.DosDateTime(i));
}

bool ReadLayout(int fd, std::uint64_t expected, std::vector<MemberLayout>* members,
                std::string* why, std::uint64_t* shiftFound) {
  ZipDirectory dir;
  DirectoryFault fault;
  members->clear();
  if (!dir.Read(fd, why, &fault, expected)) return false;
  if (shiftFound) *shiftFound = dir.Shift();
  members->reserve(dir.Count());
  // Only a WinZip AES member needs its local extra fields read again.
  for (std::size_t i = 0; i < dir.Count(); ++i)
    members->push_back(dir.Layout(fd, i, dir.Method(i) == AesMethodId));
  return true;
}

bool FindArchivePlace(int fd, ArchivePlace* place) {
  std::string why;
  return VisitEndRecords(fd, &why,
                         [&](const std::string& cd, std::uint64_t cdOffset, std::uint64_t shift,
                             std::uint64_t, std::uint64_t) {
                           std::vector<MemberLayout> members;
                           if (!ParseCentral(cd, AnyCount, &members)) return false;
                           place->shift = shift;
                           place->start = cdOffset;
                           for (const MemberLayout& m : members)
                             place->start = std::min(place->start, m.localOffset + shift);
                           return true;
                         });
}

bool ReadArchiveLayout(zip_t* za, int fd, const std::string& shownLabel,
                       std::vector<MemberLayout>* layout) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::string why;
  if (fd < 0) {
    why = std::strerror(errno);
  } else if (ReadLayout(fd, count > 0 ? static_cast<std::uint64_t>(count) : 0, layout, &why)) {
    return true;
  }
  Complain(shownLabel + ": " + why + " - damaged");
  return false;
}

std::size_t NameRefusedMembers(zip_t* za, const std::vector<MemberLayout>& layout,
                               const std::vector<bool>& selected) {
  std::size_t named = 0;
  for (std::size_t k = 0; k < layout.size(); ++k) {
    if ((!selected.empty() && !selected[k]) || layout[k].refusal.empty()) continue;
    Complain(DisplayName(MemberName(za, k)) + ": " + layout[k].refusal);
    ++named;
  }
  return named;
}

zip_t* OpenArchiveForReading(const std::string& host, std::uint64_t* shift, int* zipError) {
  *shift = 0;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ArchivePlace place;
  if (fd >= 0 && FindArchivePlace(fd, &place)) *shift = place.shift;
  if (fd >= 0) close(fd);
  if (*shift == 0) return zip_open(host.c_str(), ZIP_RDONLY, zipError);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(host.c_str(), *shift, -1, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!za) {
    *zipError = zip_error_code_zip(&err);
    errno = zip_error_code_system(&err);
    if (src) zip_source_free(src);
  }
  zip_error_fini(&err);
  return za;
}

std::string ShiftWarning(const std::string& shownLabel, std::uint64_t shift) {
  return shownLabel + ": " + std::to_string(shift) +
         " extra bytes at beginning or within zipfile - offsets corrected";
}

}  // namespace archive
