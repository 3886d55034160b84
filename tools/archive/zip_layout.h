// Where each member of a ZIP archive lies, read from the file itself: its
// central entry, its local header and the span of its data. libzip does not
// tell where a member's data start, nor whether the local header agrees with
// the central entry, nor whether two members share their data (the
// overlapping "zip bomb"); this does, so that such members are refused.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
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

}  // namespace archive
