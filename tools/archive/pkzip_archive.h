// The records of the archive PKZIP.EXE writes, member after member: the
// local headers, the central directory (held as its records, in chunks,
// so that it takes no more than its own bytes), the end records; and the
// old archive's central directory, read whole, from which the members that
// stay are copied as they are. The records are those libzip wrote before:
// made by Unix 6.3, the extended timestamp in both headers, Zip64 fields
// only where a size or an offset needs them.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/archive/pkzip_output.h"
#include "tools/archive/zip_layout.h"

namespace archive {

// A member this run writes.
struct NewEntry {
  std::string_view name;  // as stored
  std::time_t mtime = 0;
  std::uint32_t attributes = 0;  // external attributes
  bool deflated = false;
  bool zip64Local = false;  // the local header carries Zip64 sizes
  std::uint32_t crc = 0;
  std::uint64_t compSize = 0, size = 0, offset = 0;
};

// The local header of a member, with the sizes and CRC known so far; a
// member in blocks gets it again, of the same length, once they are known.
std::string LocalHeader(const NewEntry& e);
// The central directory of the new archive, record after record: the new
// members' records in chunks, an old member's as where its record lies in
// the old directory (which must outlive this) and its new offset.
class CentralDirectory {
 public:
  void Add(const NewEntry& e);
  // An old member's central record, moved to its new offset.
  void AddCopied(std::string_view record, std::uint64_t offset);
  std::uint64_t Count() const { return count_; }
  // Writes the records and the end records (Zip64 ones when needed).
  bool WriteOut(ArchiveFile& f, const std::string& comment);

 private:
  // An old record and its new offset, or (old null) the next length bytes
  // of new records in the chunks.
  struct Slot {
    const char* old;
    std::uint32_t oldLength;
    std::uint64_t offsetOrLength;
  };
  void Append(const std::string& record);
  bool WriteNew(ArchiveFile& f, std::uint64_t length);
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;  // bytes used of the last chunk
  std::vector<std::size_t> sizes_;
  std::deque<Slot> slots_;
  std::size_t readChunk_ = 0, readAt_ = 0;  // where WriteOut is in the chunks
  std::uint64_t count_ = 0;
  bool zip64_ = false;
};

// The old archive's central directory.
class OldDirectory {
 public:
  // Where a member lies in the file.
  struct Where {
    std::uint64_t offset = 0, compSize = 0;
    bool zip64 = false;  // its sizes are Zip64 ones
  };
  // Reads the end record and the central directory of the file; false
  // with the reason when it is no ZIP archive or its directory is damaged.
  bool Read(int fd, std::uint64_t fileSize, std::string* why);
  std::size_t Count() const { return starts_.size(); }
  const std::string& Comment() const { return comment_; }
  // How far the archive's offsets fall short (a stub put in front of it
  // without adjusting them; 0 otherwise), and the bytes before its first
  // member (such a stub, kept in front of the new archive).
  std::uint64_t Shift() const { return shift_; }
  std::uint64_t Stub() const { return stub_; }
  // The first member of this name (as libzip's lookup reads names: UTF-8,
  // code page 437 names converted, the Unicode path field applied); -1.
  std::int64_t Find(std::string_view name) const;
  // The modification time: the extended timestamp of the central entry,
  // else of the local header, else the DOS time (*exact false). False when
  // the local header cannot be read.
  bool Time(std::size_t i, int fd, std::time_t* t, bool* exact) const;
  // The members the reader (PKUNZIP) refuses, each with its reason in the
  // reader's words: no local header or one cut short, one that names
  // another member or gives another method or other sizes, data past the
  // members, members that overlap.
  std::vector<std::pair<std::size_t, std::string>> Refusals(int fd) const;
  // The member's name as UTF-8, as the lookup reads it.
  std::string Name(std::size_t i) const { return LookupName(i); }
  // Copies member i as it is (local header, data, data descriptor) to the
  // end of the new archive and adds its central record. False with the
  // reason (*why empty: the new archive's error).
  bool Copy(std::size_t i, int fd, ArchiveFile& out, CentralDirectory& cd, std::string* why) const;

 private:
  bool ReadFrom(int fd, std::uint64_t endAt, const char* end, std::string* why);
  Where Locate(std::size_t i) const;
  std::string LookupName(std::size_t i) const;
  void Index();
  std::uint64_t dataEnd_ = 0;  // where the central directory begins
  std::uint64_t shift_ = 0, stub_ = 0;
  const char* Bytes(int fd, std::uint64_t at, std::size_t len) const;
  std::uint64_t fileSize_ = 0;
  // The old archive read through a window, members in the order they lie.
  mutable std::unique_ptr<FileWindow> window_;
  std::vector<char> cd_;
  std::vector<std::uint64_t> starts_;  // each record's place in cd_
  std::vector<std::uint32_t> table_;   // open addressing: index + 1, 0 empty
  std::string comment_;
};

}  // namespace archive
