// Where PKZIP.EXE writes an archive: libzip reads the old archive and writes
// the new one through this source. The new archive goes into an unnamed
// file (O_TMPFILE) in the archive's directory and gets a name only once it
// is complete, at once renamed over the old one; so a run that ends in any
// way, kill -9 included, leaves the old archive and nothing else. Where the
// file system has no unnamed files, the new archive is written under a
// recognisable hidden name (".NAME.ZIP.pkzip-XXXXXX"), locked while in use;
// such a file that no run holds any more is removed by the next run on that
// archive.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace archive {

// Opens the archive at hostPath through the source; create when it may not
// exist yet. Null with *zipError (and errno) set on failure. A stub in
// front of the archive (a self-extractor's program) stays in front of the
// new one, whose offsets count it; where the old archive's offsets were
// never adjusted for it, *shift says by how much they were corrected.
zip_t* OpenArchiveForWriting(const std::string& hostPath, bool create, int* zipError,
                             std::uint64_t* shift);

// An archive with more than one hard link keeps them all: its complete new
// archive is not renamed over it but kept beside it under a visible name
// ("NAME.new-XXXXXX"), which this names on standard output, then copied
// into the archive's own file; only then is the kept one removed, so an
// interruption leaves the whole new archive in one of the two. Call once
// libzip has closed the archive. False with the reason in *why (which says
// where the new archive is when the archive itself was partly written).
bool CopyIntoArchive(const std::string& label, std::string* why);
// The same file written straight, member after member, without libzip:
// the old archive is read through OldFd, the new one is written in order
// (with its local headers mended in place) and named by Commit. Dropped
// unless committed.
class ArchiveFile {
 public:
  // The archive at hostPath (create: it may not exist yet). Null with
  // errno set when it exists but cannot be opened.
  static std::unique_ptr<ArchiveFile> Open(const std::string& hostPath, bool create);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // The old archive, -1 when there is none, and its length.
  int OldFd() const;
  std::uint64_t OldSize() const;
  // The bytes before the old archive's first member (a self-extractor's
  // program), to be copied in front of the new one by Begin.
  void KeepStub(std::uint64_t bytes);
  // Starts the new archive; then Write appends, Patch changes bytes already
  // written, Tell is the length so far. False with the error on failure.
  bool Begin();
  bool Write(const void* data, std::size_t len);
  bool Patch(std::uint64_t at, const void* data, std::size_t len);
  std::uint64_t Tell() const;
  // Gives the complete new archive the archive's name.
  bool Commit();
  // The failure: a libzip error code and the system error.
  int ZipError() const;
  int SystemError() const;

 private:
  ArchiveFile() = default;
  struct WriteState* state_ = nullptr;
};

// Removes what earlier runs on this archive left under the hidden name:
// files of ours that no running PKZIP holds; and in the same directory what
// killed PKUNZIP runs left (RemoveExtractLeftovers). Returns how many were
// removed.
int RemoveLeftovers(const std::string& hostPath);

}  // namespace archive
