// The archive source of PKZIP.EXE: reads the old archive, writes the new
// one into an unnamed file and names it only when complete.
#include "tools/archive/pkzip_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/posix.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/disk_writer.h"
#include "tools/archive/zip_layout.h"

namespace archive {

namespace {

constexpr const char* LeftoverMark = ".pkzip-";
constexpr std::size_t LeftoverTail = 6;
// Writes to the new archive gather here; libzip writes each member as a few
// small pieces and seeks back to mend its local header.
constexpr std::size_t WriteBufferSize = 1 << 20;

struct Output {
  std::string path;        // the archive
  std::string dir;         // its directory
  std::string base;        // its last part
  int readFd = -1;         // the old archive, -1 when there is none
  zip_uint64_t size = 0;   // of the archive as libzip reads it
  zip_uint64_t shift = 0;  // where libzip's view of the old archive starts
  zip_uint64_t stub = 0;   // the bytes before its first member, kept in front
  std::time_t mtime = 0;
  mode_t mode = 0;
  zip_uint64_t offset = 0;
  int writeFd = -1;           // the new archive while it is written
  std::string tempName;       // its name when it has one (no unnamed files here)
  zip_uint64_t writePos = 0;  // where libzip writes next
  zip_uint64_t writeEnd = 0;  // the new archive's length, the buffer counted
  zip_uint64_t fdPos = 0;     // the descriptor's own offset
  zip_uint64_t bufStart = 0;  // where the buffered bytes belong
  std::vector<char> buf;      // bytes not yet written, from bufStart on
  // The old archive has other hard links: the new one is copied into the
  // same file once complete (CopyIntoArchive) instead of renamed over it.
  bool inPlace = false;
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t links = 0;
  zip_error_t error;
};

// What the old archive's status tells: its time, mode and links.
void TakeArchiveStatus(Output* o, const struct stat& st) {
  o->mtime = st.st_mtime;
  o->mode = st.st_mode;
  o->inPlace = st.st_nlink > 1;
  o->dev = st.st_dev;
  o->ino = st.st_ino;
  o->links = st.st_nlink;
}

// The complete new archive of an archive with other hard links, under its
// own name beside the archive until it has been copied in.
struct PendingCopy {
  std::string archive;  // the archive's host path
  std::string kept;     // the new archive's name meanwhile
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t links = 0;
};
PendingCopy Pending;

void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

// A fresh hidden name beside the archive: ".NAME.pkzip-XXXXXX".
std::string TempName(const Output& o) {
  static std::mt19937 gen(std::random_device{}());
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tail;
  for (std::size_t i = 0; i < LeftoverTail; ++i) tail += letters[gen() % (sizeof letters - 1)];
  return o.dir + "/." + o.base + LeftoverMark + tail;
}

int Fail(Output& o, int zipError, int systemError) {
  zip_error_set(&o.error, zipError, systemError);
  return -1;
}

int BufferedWrite(Output& o, const void* data, zip_uint64_t len);

// Writes the old archive's stub (a self-extractor's program) in front of
// the new one; libzip then writes on after it, so every offset it records
// counts the stub.
int CopyStub(Output& o) {
  std::vector<char> chunk(64 * 1024);
  for (zip_uint64_t at = 0; at < o.stub;) {
    std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(chunk.size(), o.stub - at));
    ssize_t n = ReadSomeAt(o.readFd, chunk.data(), want, static_cast<off_t>(at));
    if (n <= 0) return Fail(o, ZIP_ER_READ, n < 0 ? errno : EIO);
    if (BufferedWrite(o, chunk.data(), static_cast<zip_uint64_t>(n)) < 0) return -1;
    at += static_cast<zip_uint64_t>(n);
  }
  return 0;
}

// Opens the file the new archive goes into; it is locked for as long as it
// is open, so that another run never takes it for a leftover.
int BeginWrite(Output& o) {
  o.tempName.clear();
  o.writeFd = open(o.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // An unnamed file is named through /proc/self/fd, or by a privileged
  // process through the descriptor itself; without either it could never
  // become the archive.
  if (o.writeFd >= 0 && access("/proc/self/fd", X_OK) != 0 && geteuid() != 0) {
    close(o.writeFd);
    o.writeFd = -1;
  }
  if (o.writeFd < 0) {
    for (int tries = 0; tries < 100 && o.writeFd < 0; ++tries) {
      o.tempName = TempName(o);
      o.writeFd =
          open(o.tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (o.writeFd < 0 && errno != EEXIST) break;
    }
    if (o.writeFd < 0) {
      o.tempName.clear();
      return Fail(o, ZIP_ER_TMPOPEN, errno);
    }
  }
  flock(o.writeFd, LOCK_EX | LOCK_NB);
  if (o.readFd >= 0) fchmod(o.writeFd, o.mode & 07777);
  o.writePos = o.writeEnd = o.fdPos = o.bufStart = 0;
  o.buf.clear();
  o.buf.reserve(WriteBufferSize);
  return CopyStub(o);
}

// Writes len bytes at offset at through the descriptor, seeking only when
// its offset is elsewhere.
int WriteThrough(Output& o, zip_uint64_t at, const void* data, std::size_t len) {
  if (at != o.fdPos) {
    if (lseek(o.writeFd, static_cast<off_t>(at), SEEK_SET) < 0) return Fail(o, ZIP_ER_SEEK, errno);
    o.fdPos = at;
  }
  if (!WriteAll(o.writeFd, data, len)) {
    int e = errno;
    // Where a part went out is not known; seek before the next write.
    o.fdPos = ~zip_uint64_t{0};
    return Fail(o, ZIP_ER_WRITE, e);
  }
  o.fdPos = at + len;
  return 0;
}

int Flush(Output& o) {
  if (o.buf.empty()) return 0;
  int r = WriteThrough(o, o.bufStart, o.buf.data(), o.buf.size());
  o.buf.clear();
  return r;
}

// A write at writePos: into the buffer when it joins or overlaps what is
// buffered and fits; otherwise the buffer goes out first.
int BufferedWrite(Output& o, const void* data, zip_uint64_t len) {
  zip_uint64_t bufEnd = o.bufStart + o.buf.size();
  bool joins = o.writePos >= o.bufStart && o.writePos <= bufEnd;
  if (!joins || o.writePos - o.bufStart + len > WriteBufferSize) {
    if (Flush(o) < 0) return -1;
    o.bufStart = o.writePos;
  }
  if (len >= WriteBufferSize) {
    if (WriteThrough(o, o.writePos, data, len) < 0) return -1;
  } else {
    std::size_t from = o.writePos - o.bufStart;
    if (from + len > o.buf.size()) o.buf.resize(from + len);
    std::memcpy(o.buf.data() + from, data, len);
  }
  o.writePos += len;
  if (o.writePos > o.writeEnd) o.writeEnd = o.writePos;
  return 0;
}

void DropWrite(Output& o) {
  o.buf.clear();
  if (o.writeFd < 0) return;
  if (!o.tempName.empty()) unlink(o.tempName.c_str());
  close(o.writeFd);
  o.writeFd = -1;
  o.tempName.clear();
}

// A fresh visible name beside the archive for the complete new one:
// "NAME.new-XXXXXX", never taken for a leftover.
std::string KeptName(const Output& o) {
  std::string hidden = TempName(o);
  return o.dir + "/" + o.base + ".new-" + hidden.substr(hidden.size() - LeftoverTail);
}

// Names the complete new archive of an archive with other hard links
// beside it under a visible name, to be copied into the archive after
// libzip is done (CopyIntoArchive).
int KeepBeside(Output& o) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = KeptName(o);
    bool named;
    if (o.tempName.empty()) {
      std::string procPath = "/proc/self/fd/" + std::to_string(o.writeFd);
      named = linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
              linkat(o.writeFd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    } else {
      // renameat2 would refuse a name taken meanwhile; link and unlink do too.
      named = link(o.tempName.c_str(), name.c_str()) == 0 && unlink(o.tempName.c_str()) == 0;
    }
    if (named) {
      Pending = PendingCopy{o.path, name, o.dev, o.ino, o.links};
      o.tempName.clear();
      close(o.writeFd);
      o.writeFd = -1;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  int e = errno;
  DropWrite(o);
  return Fail(o, ZIP_ER_RENAME, e);
}

// Gives the complete new archive the archive's name. An unnamed file is
// first linked under a fresh hidden name, which the rename takes away at
// once.
int CommitWrite(Output& o) {
  if (Flush(o) < 0) {
    DropWrite(o);
    return -1;
  }
  if (o.inPlace) return KeepBeside(o);
  if (o.tempName.empty()) {
    std::string procPath = "/proc/self/fd/" + std::to_string(o.writeFd);
    bool linked = false;
    for (int tries = 0; tries < 100 && !linked; ++tries) {
      std::string name = TempName(o);
      if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          linkat(o.writeFd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        o.tempName = name;
        linked = true;
      } else if (errno != EEXIST) {
        int e = errno;
        DropWrite(o);
        return Fail(o, ZIP_ER_RENAME, e);
      }
    }
    if (!linked) {
      DropWrite(o);
      return Fail(o, ZIP_ER_RENAME, EEXIST);
    }
  }
  if (rename(o.tempName.c_str(), o.path.c_str()) != 0) {
    int e = errno;
    DropWrite(o);
    return Fail(o, ZIP_ER_RENAME, e);
  }
  o.tempName.clear();
  close(o.writeFd);
  o.writeFd = -1;
  return 0;
}

zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Output& o = *static_cast<Output*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (o.readFd < 0) return Fail(o, ZIP_ER_READ, ENOENT);
      o.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (o.offset >= o.size) return 0;
      if (len > o.size - o.offset) len = o.size - o.offset;
      ssize_t n = ReadSomeAt(o.readFd, data, len, static_cast<off_t>(o.offset + o.shift));
      if (n < 0) return Fail(o, ZIP_ER_READ, errno);
      o.offset += static_cast<zip_uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &o.error);
      if (!st) return -1;
      if (o.readFd < 0) return Fail(o, ZIP_ER_READ, ENOENT);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = o.size;
      st->mtime = o.mtime;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&o.error, data, len);
    case ZIP_SOURCE_FREE:
      DropWrite(o);
      if (o.readFd >= 0) close(o.readFd);
      zip_error_fini(&o.error);
      delete &o;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t at = zip_source_seek_compute_offset(o.offset, o.size, data, len, &o.error);
      if (at < 0) return -1;
      o.offset = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(o.offset);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite(o);
    case ZIP_SOURCE_WRITE: {
      if (BufferedWrite(o, data, len) < 0) return -1;
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_source_args_seek_t* args =
          ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &o.error);
      if (!args) return -1;
      // Only the position moves; the next write decides whether the buffer
      // must go out first.
      zip_int64_t base;
      switch (args->whence) {
        case SEEK_SET:
          base = 0;
          break;
        case SEEK_CUR:
          base = static_cast<zip_int64_t>(o.writePos);
          break;
        case SEEK_END:
          base = static_cast<zip_int64_t>(o.writeEnd);
          break;
        default:
          return Fail(o, ZIP_ER_SEEK, EINVAL);
      }
      if (args->offset < -base) return Fail(o, ZIP_ER_SEEK, EINVAL);
      o.writePos = static_cast<zip_uint64_t>(base + args->offset);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(o.writePos);
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite(o);
    case ZIP_SOURCE_ROLLBACK_WRITE:
      DropWrite(o);
      return 0;
    case ZIP_SOURCE_REMOVE:
      if (o.readFd >= 0 && unlink(o.path.c_str()) != 0 && errno != ENOENT)
        return Fail(o, ZIP_ER_REMOVE, errno);
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      return Fail(o, ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

// The state of an archive written straight.
struct WriteState {
  Output out;
};

std::unique_ptr<ArchiveFile> ArchiveFile::Open(const std::string& hostPath, bool create) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && (errno != ENOENT || !create)) return nullptr;
  std::unique_ptr<ArchiveFile> a(new ArchiveFile);
  a->state_ = new WriteState;
  Output* o = &a->state_->out;
  o->path = hostPath;
  SplitPath(hostPath, &o->dir, &o->base);
  zip_error_init(&o->error);
  o->readFd = fd;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    o->size = static_cast<zip_uint64_t>(st.st_size);
    TakeArchiveStatus(o, st);
  }
  return a;
}

ArchiveFile::~ArchiveFile() {
  Output& o = state_->out;
  DropWrite(o);
  if (o.readFd >= 0) close(o.readFd);
  zip_error_fini(&o.error);
  delete state_;
}

int ArchiveFile::OldFd() const {
  return state_->out.readFd;
}
std::uint64_t ArchiveFile::OldSize() const {
  return state_->out.size;
}
void ArchiveFile::KeepStub(std::uint64_t bytes) {
  state_->out.stub = bytes;
}
bool ArchiveFile::Begin() {
  return BeginWrite(state_->out) == 0;
}
bool ArchiveFile::Write(const void* data, std::size_t len) {
  state_->out.writePos = state_->out.writeEnd;
  return BufferedWrite(state_->out, data, len) == 0;
}
bool ArchiveFile::Patch(std::uint64_t at, const void* data, std::size_t len) {
  state_->out.writePos = at;
  bool ok = BufferedWrite(state_->out, data, len) == 0;
  state_->out.writePos = state_->out.writeEnd;
  return ok;
}
std::uint64_t ArchiveFile::Tell() const {
  return state_->out.writeEnd;
}
bool ArchiveFile::Commit() {
  return CommitWrite(state_->out) == 0;
}
int ArchiveFile::ZipError() const {
  return zip_error_code_zip(&state_->out.error);
}
int ArchiveFile::SystemError() const {
  return zip_error_code_system(&state_->out.error);
}

zip_t* OpenArchiveForWriting(const std::string& hostPath, bool create, int* zipError,
                             std::uint64_t* shift) {
  *shift = 0;
  Output* o = new Output;
  o->path = hostPath;
  SplitPath(hostPath, &o->dir, &o->base);
  zip_error_init(&o->error);
  o->readFd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (o->readFd < 0 && (errno != ENOENT || !create)) {
    int e = errno;
    zip_error_fini(&o->error);
    delete o;
    *zipError = e == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN;
    errno = e;
    return nullptr;
  }
  if (o->readFd >= 0) {
    struct stat st;
    if (fstat(o->readFd, &st) == 0) {
      o->size = static_cast<zip_uint64_t>(st.st_size);
      ArchivePlace place;
      if (FindArchivePlace(o->readFd, &place) && place.shift <= o->size) {
        o->shift = *shift = place.shift;
        o->size -= place.shift;
        o->stub = place.start;
      }
      TakeArchiveStatus(o, st);
    }
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(Callback, o, &err);
  if (!src) {
    *zipError = zip_error_code_zip(&err);
    zip_error_fini(&err);
    if (o->readFd >= 0) close(o->readFd);
    zip_error_fini(&o->error);
    delete o;
    return nullptr;
  }
  zip_t* za = zip_open_from_source(src, create ? ZIP_CREATE : 0, &err);
  if (!za) {
    *zipError = zip_error_code_zip(&err);
    int systemError = zip_error_code_system(&err);
    zip_error_fini(&err);
    zip_source_free(src);
    errno = systemError;
    return nullptr;
  }
  zip_error_fini(&err);
  return za;
}

namespace {

// Copies the kept new archive into the archive's own file (the same inode,
// so every hard link sees it), then cuts it to length and syncs it. Space
// is reserved first, so that a full disk stops before the old archive is
// touched. False with the reason in *why; *touched once the old archive's
// bytes began to change.
bool CopyKept(const PendingCopy& p, std::string* why, bool* touched) {
  *touched = false;
  int from = open(p.kept.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int to = open(p.archive.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat fromSt, toSt;
  bool ok = from >= 0 && to >= 0 && fstat(from, &fromSt) == 0 && fstat(to, &toSt) == 0;
  if (ok && (toSt.st_dev != p.dev || toSt.st_ino != p.ino)) {
    *why = "the archive was replaced meanwhile";
    errno = 0;
    ok = false;
  }
  off_t size = ok ? fromSt.st_size : 0;
  if (ok && size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    ok = false;
  std::vector<char> buf(ok ? WriteBufferSize : 0);
  for (off_t at = 0; ok && at < size;) {
    ssize_t n = ReadSomeAt(from, buf.data(), buf.size(), at);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = false;
      break;
    }
    *touched = true;
    if (lseek(to, at, SEEK_SET) < 0 || !WriteAll(to, buf.data(), static_cast<std::size_t>(n)))
      ok = false;
    at += n;
  }
  if (ok) {
    *touched = true;
    ok = ftruncate(to, size) == 0 && fsync(to) == 0;
  }
  if (!ok && why->empty()) *why = std::strerror(errno);
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  return ok;
}

}  // namespace

bool CopyIntoArchive(const std::string& label, std::string* why) {
  if (Pending.kept.empty()) return true;
  PendingCopy p = Pending;
  Pending = PendingCopy{};
  std::size_t slash = p.kept.find_last_of('/');
  std::string kept = DisplayName(p.kept.substr(slash + 1));
  OutLine("Copying: the new archive into " + DisplayName(label) + " (" + std::to_string(p.links) +
          " links); until that is done it is also " + kept);
  bool touched = false;
  if (!CopyKept(p, why, &touched)) {
    if (touched) {
      *why += " - " + DisplayName(label) + " is incomplete; the new archive is whole in " + kept;
    } else {
      unlink(p.kept.c_str());
      *why += " - archive not changed";
    }
    return false;
  }
  unlink(p.kept.c_str());
  return true;
}

int RemoveLeftovers(const std::string& hostPath) {
  std::string dir, base;
  SplitPath(hostPath, &dir, &base);
  std::string prefix = "." + base + LeftoverMark;
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() != prefix.size() + LeftoverTail || n.compare(0, prefix.size(), prefix) != 0)
      continue;
    int fd = openat(dirFd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Only a file of ours that no running PKZIP holds, still under that name.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, n.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        unlinkat(dirFd, n.c_str(), 0) == 0)
      ++removed;
    close(fd);
  }
  // And what killed extractions left in the same directory.
  removed += RemoveExtractLeftovers(dirfd(d));
  closedir(d);
  return removed;
}

}  // namespace archive
