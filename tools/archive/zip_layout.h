// Where each member of a ZIP archive lies, read from the file itself: its
// central entry, its local header and the span of its data. libzip does not
// tell where a member's data start, nor whether the local header agrees with
// the central entry, nor whether two members share their data (the
// overlapping "zip bomb"); this does, so that such members are refused.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// One member as the archive lays it out.
struct MemberLayout {
  std::string name;          // as stored in the central entry (raw bytes)
  std::uint16_t flags = 0;   // general purpose bits of the central entry
  std::uint16_t method = 0;  // compression method of the central entry
  std::uint32_t crc = 0;
  std::uint64_t compSize = 0;  // of the central entry (Zip64 extra applied)
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
  std::uint64_t dataOffset = 0;  // first byte after the local header
  std::string localExtra;        // the local header's extra fields
  std::string centralExtra;      // the central entry's extra fields
  // Why the member must not be read: empty when its layout is sound.
  std::string refusal;
};

// Reads the central directory and every local header of the archive open
// on fd. expected is the number of members libzip found; a central
// directory that cannot be read, or holds another number, gives false with
// the reason in *why. Otherwise every member whose local header is missing
// or disagrees with its central entry (name, method, sizes), whose data run
// past the central directory, or whose local header and data overlap those
// of another member carries its refusal.
// Offsets are those in the file: where the archive's offsets were never
// adjusted for a stub in front of it, they are corrected, and *shift (when
// given) says by how much (0 otherwise).
bool ReadLayout(int fd, std::uint64_t expected, std::vector<MemberLayout>* members,
                std::string* why, std::uint64_t* shift = nullptr);

// Where the archive lies in its file. A program stub in front of it (a
// self-extractor) is part of the file: the archive's offsets either count
// it (adjusted, as zip -A leaves them) or not (a stub put in front with
// cat), and then every offset is short by shift.
struct ArchivePlace {
  std::uint64_t shift = 0;  // to add to every offset the archive records
  std::uint64_t start = 0;  // the first local header (or the central directory)
};
// Finds the archive in the file open on fd; false when no central
// directory is found.
bool FindArchivePlace(int fd, ArchivePlace* place);

// Opens the archive at host for reading through libzip. Where its offsets
// were never adjusted for a stub in front, libzip reads it from after the
// stub, *shift says by how much (to be named: Info-ZIP's unzip warns
// "extra bytes at beginning or within zipfile") and the layout read by
// ReadLayout agrees. Null with *zipError (and errno) set on failure.
zip_t* OpenArchiveForReading(const std::string& host, std::uint64_t* shift, int* zipError);

// The warning for an archive read with its offsets corrected.
std::string ShiftWarning(const std::string& shownLabel, std::uint64_t shift);

// The reader's check of an archive that libzip opened as za and that is
// open on fd: its layout into *layout. A layout that cannot be read is
// named ("LABEL: why - damaged", shownLabel as printed) and gives false.
bool ReadArchiveLayout(zip_t* za, int fd, const std::string& shownLabel,
                       std::vector<MemberLayout>* layout);

// Names every member that the layout refuses ("NAME: why"), of those
// selected (all when selected is empty); returns how many were named.
std::size_t NameRefusedMembers(zip_t* za, const std::vector<MemberLayout>& layout,
                               const std::vector<bool>& selected = {});

// The data of one extra field (id) among extra fields, or false.
bool FindExtraField(const std::string& extra, std::uint16_t id, std::string* data);

// The refusal of overlapping members, as Info-ZIP's unzip words it.
constexpr const char* OverlapRefusal = "overlapped components (possible zip bomb) - refused";

// Why an archive's central directory cannot be read.
enum class DirectoryFault {
  NotZip,      // no end record, or no central directory that reads back
  MultiDisk,   // an archive of several disks (a split archive)
  Unreadable,  // the file cannot be read
};

// Why a member must not be read, as a small code (RefusalText words it).
enum class Refusal : std::uint8_t {
  None,
  Zip64Damaged,
  NoLocalHeader,
  LocalCutShort,
  LocalName,
  LocalMethod,
  LocalSizes,
  PastEnd,
  Overlap,
};
const char* RefusalText(Refusal r);

// The whole central directory of an archive kept as it is stored, with a
// small record a member of what the local headers add (where its data
// start, what is wrong with its layout): an archive of a million members
// costs its central directory and 40 bytes a member. Reads nothing
// through libzip; every member check of ReadLayout is made here.
class ZipDirectory {
 public:
  // Reads the end record (the one nearest the end whose central directory
  // holds the entries it gives), the central directory and every local
  // header of the archive open on fd; with expected, only a central
  // directory of that many entries is taken. Offsets are those in the
  // file (corrected where a stub was put in front without adjusting them:
  // Shift). False with the reason in *why and its kind in *fault.
  static constexpr std::uint64_t AnyMembers = ~std::uint64_t{0};
  bool Read(int fd, std::string* why, DirectoryFault* fault, std::uint64_t expected = AnyMembers);

  std::size_t Count() const { return spans_.size(); }
  // What was added to every offset the archive records (0: none).
  std::uint64_t Shift() const { return shift_; }
  // The archive comment (raw bytes).
  const std::string& Comment() const { return comment_; }

  std::string_view RawName(std::size_t i) const;
  std::string_view CentralExtra(std::size_t i) const;
  std::uint16_t MadeBy(std::size_t i) const { return Field16(i, 4); }
  std::uint16_t Flags(std::size_t i) const { return Field16(i, 8); }
  std::uint16_t Method(std::size_t i) const { return Field16(i, 10); }
  // The DOS time in the low 16 bits, the DOS date in the high ones.
  std::uint32_t DosDateTime(std::size_t i) const { return Field32(i, 12); }
  std::uint32_t Crc(std::size_t i) const { return Field32(i, 16); }
  std::uint32_t ExternalAttributes(std::size_t i) const { return Field32(i, 38); }
  std::uint64_t CompSize(std::size_t i) const { return spans_[i].compSize; }
  std::uint64_t Size(std::size_t i) const { return spans_[i].size; }
  std::uint64_t LocalOffset(std::size_t i) const { return spans_[i].localOffset; }
  // First byte after the local header; 0 when it could not be read.
  std::uint64_t DataOffset(std::size_t i) const;
  // Whether the local header carries extra fields (LocalExtra reads them).
  bool HasLocalExtra(std::size_t i) const { return spans_[i].localExtra; }
  Refusal RefusalOf(std::size_t i) const { return spans_[i].refusal; }
  // The local header's extra fields, read again from fd; empty when none.
  std::string LocalExtra(int fd, std::size_t i) const;
  // Member i as ReadLayout gives it; its local extra fields are read from
  // fd when localExtra is set, else left empty.
  MemberLayout Layout(int fd, std::size_t i, bool localExtra = true) const;

 private:
  struct Span {
    std::uint64_t compSize = 0, size = 0, localOffset = 0;
    std::uint32_t recordAt = 0;   // of its central entry in cd_
    std::uint32_t headerLen = 0;  // of its local header with name and extra; 0: not read
    Refusal refusal = Refusal::None;
    bool localExtra = false;
  };
  std::uint16_t Field16(std::size_t i, std::size_t at) const;
  std::uint32_t Field32(std::size_t i, std::size_t at) const;
  bool Parse(std::uint64_t expected);
  void CheckLocalHeaders(int fd, std::uint64_t centralAt, std::uint64_t fileSize,
                         const std::vector<std::uint32_t>& order, std::vector<Refusal>& mismatch);
  void CheckOverlaps(std::uint64_t centralAt, const std::vector<std::uint32_t>& order);

  std::string cd_;
  std::string comment_;
  std::vector<Span> spans_;
  std::uint64_t shift_ = 0;
};

// Reads a file through one buffer: where the next bytes asked for lie close
// by, a window of the file is read at once, so that a million tiny members
// read in the order they lie cost a few hundred reads, not two million.
class FileWindow {
 public:
  FileWindow(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
  // The len bytes at offset, valid until the next call; null when the file
  // is shorter or cannot be read. dense says that the next bytes asked for
  // lie within a window of these (else only these are read).
  const char* Get(std::uint64_t offset, std::size_t len, bool dense = true);
  int Fd() const { return fd_; }
  static constexpr std::uint64_t Size = 1 << 20;

 private:
  int fd_;
  std::uint64_t fileSize_;
  std::uint64_t start_ = 0;
  std::string buf_;
};

// The modification time of member i: the extended timestamp (0x5455) of
// its central entry, else of its local header; else the old Unix field's
// (0x5855); else the NTFS field's (0x000a), which also gives *nsec; else its
// DOS time in local time. *exact tells whether it came from a field (to the
// second) rather than the DOS time; *nsec is 0 but from the NTFS field.
std::time_t MemberTimeOf(const ZipDirectory& dir, int fd, std::size_t i, bool* exact = nullptr,
                         long* nsec = nullptr);

}  // namespace archive
