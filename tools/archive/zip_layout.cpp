#include "tools/archive/zip_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/posix.h"
#include "tools/archive/archive_common.h"

namespace archive {

namespace {

constexpr std::uint32_t Max32 = 0xFFFFFFFFu;
constexpr std::size_t EndRecordSize = 22;
constexpr std::size_t LocatorSize = 20;
constexpr std::size_t CentralEntrySize = 46;
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::uint16_t Zip64Extra = 0x0001;
constexpr std::uint16_t DataDescriptorFlag = 0x0008;

std::uint16_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(s, at)) |
         (static_cast<std::uint32_t>(Get16(s, at + 2)) << 16);
}
std::uint64_t Get64(const std::string& s, std::size_t at) {
  return static_cast<std::uint64_t>(Get32(s, at)) |
         (static_cast<std::uint64_t>(Get32(s, at + 4)) << 32);
}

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
// lies that much later than its recorded offset, just before its end).
bool CentralDirectory(int fd, const std::string& end, std::uint64_t endAt, std::uint64_t* offset,
                      std::uint64_t* size, std::uint64_t* shift) {
  *size = Get32(end, 12);
  *offset = Get32(end, 16);
  *shift = 0;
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
    *size = Get64(end64, 40);
    *offset = Get64(end64, 48);
    return true;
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
// shift) with the directory's bytes and its true offset, until visit gives
// true. False with the reason in *why when none does.
template <class Visit>
bool VisitEndRecords(int fd, std::string* why, Visit visit) {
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
    std::uint64_t cdOffset = 0, cdSize = 0, shift = 0;
    if (!CentralDirectory(fd, end, endAt, &cdOffset, &cdSize, &shift)) continue;
    if (cdOffset > endAt - shift || cdSize > endAt - shift - cdOffset ||
        cdSize > (std::uint64_t{1} << 32))
      continue;
    std::string cd;
    if (!ReadAt(fd, cdOffset + shift, static_cast<std::size_t>(cdSize), &cd)) continue;
    if (visit(cd, cdOffset + shift, shift)) return true;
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

// Reads the member's local header and sets its data offset; a missing
// header refuses the member, one that disagrees with the central entry
// gives the reason in *mismatch.
void CheckLocalHeader(int fd, std::uint64_t centralAt, MemberLayout* m, std::string* mismatch) {
  std::string h;
  if (m->localOffset + LocalHeaderSize > centralAt ||
      !ReadAt(fd, m->localOffset, LocalHeaderSize, &h) || h.compare(0, 4, "PK\x03\x04") != 0) {
    if (m->refusal.empty())
      m->refusal = "no local header where the central directory says - refused";
    return;
  }
  std::size_t nameLen = Get16(h, 26), extraLen = Get16(h, 28);
  std::string rest;
  if (!ReadAt(fd, m->localOffset + LocalHeaderSize, nameLen + extraLen, &rest)) {
    if (m->refusal.empty()) m->refusal = "local header cut short - refused";
    return;
  }
  m->dataOffset = m->localOffset + LocalHeaderSize + nameLen + extraLen;
  m->localExtra = rest.substr(nameLen);
  if (!m->refusal.empty()) return;
  if (rest.compare(0, nameLen, m->name) != 0) {
    *mismatch = "local header names another member - refused";
    return;
  }
  if (Get16(h, 8) != m->method) {
    *mismatch = "local header gives another method - refused";
    return;
  }
  std::uint32_t comp32 = Get32(h, 18), size32 = Get32(h, 22);
  std::uint64_t comp = comp32, size = size32, unused = 0;
  bool sizesKnown =
      ApplyZip64(m->localExtra, size32 == Max32, comp32 == Max32, false, &size, &comp, &unused);
  // With a data descriptor the local header may leave the sizes zero.
  bool deferred = (Get16(h, 6) & DataDescriptorFlag) != 0 && comp == 0 && size == 0;
  if (!deferred && (!sizesKnown || comp != m->compSize || size != m->size))
    *mismatch = "local header gives other sizes - refused";
}

// Reads every member's local header and refuses the members whose header
// is missing or disagrees with its central entry, or whose header and data
// do not lie before the central directory (at cdOffset) and apart from
// every other member's.
void CheckMembers(int fd, std::uint64_t cdOffset, std::vector<MemberLayout>* members) {
  std::vector<std::string> mismatch(members->size());
  for (std::size_t i = 0; i < members->size(); ++i)
    CheckLocalHeader(fd, cdOffset, &(*members)[i], &mismatch[i]);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < members->size(); ++i) {
    MemberLayout& m = (*members)[i];
    if (m.dataOffset == 0) continue;
    if (m.dataOffset > cdOffset || m.compSize > cdOffset - m.dataOffset) {
      if (m.refusal.empty()) m.refusal = "data run past the end of the members - refused";
      continue;
    }
    order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (*members)[a].localOffset < (*members)[b].localOffset;
  });
  std::uint64_t reach = 0;
  std::size_t owner = 0;
  bool any = false;
  for (std::size_t i : order) {
    MemberLayout& m = (*members)[i];
    std::uint64_t end = m.dataOffset + m.compSize;
    if (any && m.localOffset < reach) {
      if (m.refusal.empty()) m.refusal = OverlapRefusal;
      if ((*members)[owner].refusal.empty()) (*members)[owner].refusal = OverlapRefusal;
    }
    if (!any || end > reach) {
      reach = end;
      owner = i;
      any = true;
    }
  }
  // An overlap is named first (the shared local header of a bomb also
  // names another member); then a header that disagrees.
  for (std::size_t i = 0; i < members->size(); ++i)
    if ((*members)[i].refusal.empty()) (*members)[i].refusal = mismatch[i];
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

bool ReadLayout(int fd, std::uint64_t expected, std::vector<MemberLayout>* members,
                std::string* why, std::uint64_t* shiftFound) {
  // The end record nearest the end whose central directory reads back as
  // the members libzip found is taken.
  return VisitEndRecords(fd, why,
                         [&](const std::string& cd, std::uint64_t cdOffset, std::uint64_t shift) {
                           if (!ParseCentral(cd, expected, members)) return false;
                           if (shiftFound) *shiftFound = shift;
                           for (MemberLayout& m : *members) m.localOffset += shift;
                           CheckMembers(fd, cdOffset, members);
                           return true;
                         });
}

bool FindArchivePlace(int fd, ArchivePlace* place) {
  std::string why;
  return VisitEndRecords(fd, &why,
                         [&](const std::string& cd, std::uint64_t cdOffset, std::uint64_t shift) {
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
