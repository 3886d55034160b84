// PKUNZIP.EXE's placing of files: new files only, named in one step, the
// directory walk without links, and the clean-up of what killed runs left.
#include "tools/archive/disk_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <set>
#include <utility>

#include "base/posix.h"
#include "tools/archive/archive_common.h"

namespace archive {

namespace {

constexpr char HiddenMark[] = ".pkunzip-";
constexpr std::size_t HiddenMarkSize = sizeof HiddenMark - 1;
constexpr std::size_t HiddenTail = 8;
constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Random bytes for hidden names, drawn from the system a block at a time
// per thread rather than once a member.
bool TakeRandom(unsigned char* out, std::size_t n) {
  thread_local unsigned char pool[512];
  thread_local std::size_t left = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (left == 0) {
      if (getrandom(pool, sizeof pool, 0) != static_cast<ssize_t>(sizeof pool)) return false;
      left = sizeof pool;
    }
    out[k] = pool[--left];
  }
  return true;
}

// A fresh hidden name of ours; false when no random bytes could be had.
bool HiddenName(std::string* name) {
  unsigned char random[HiddenTail];
  if (!TakeRandom(random, sizeof random)) return false;
  *name = HiddenMark;
  for (unsigned char b : random) name->push_back(Letters[b % (sizeof Letters - 1)]);
  return true;
}

// Whether a directory entry's name is one that HiddenName gives.
bool IsHiddenName(const char* name) {
  if (std::strncmp(name, HiddenMark, HiddenMarkSize) != 0) return false;
  const char* tail = name + HiddenMarkSize;
  if (std::strlen(tail) != HiddenTail) return false;
  for (const char* c = tail; *c; ++c)
    if (!std::strchr(Letters, *c)) return false;
  return true;
}

// Whether unnamed files can be named at all: through /proc/self/fd.
// Decided once, before any worker starts.
bool UnnamedFilesUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// Set when linking a descriptor itself (AT_EMPTY_PATH) is refused (to
// processes without the privilege, on older kernels): /proc/self/fd then.
std::atomic<bool> emptyPathRefused{false};

// Gives the unnamed file fd the name in dir; -1 with errno set.
int LinkUnnamed(int fd, int dir, const char* name) {
  if (!emptyPathRefused.load(std::memory_order_relaxed)) {
    // No path to look up: cheaper than the path through /proc.
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    emptyPathRefused.store(true, std::memory_order_relaxed);
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW);
}

// Set once a member's name was found taken. From then on at most two
// threads create files at once: the file system has many freshly freed
// inodes beside the ones it hands out, and ext4 looks past each of them
// under a lock that creators on many threads then spin on.
std::atomic<bool> replacingFiles{false};
std::counting_semaphore<2> creators(2);

// Holds one of the creators' places while files are being replaced.
class CreatorGate {
 public:
  CreatorGate() : gated_(replacingFiles.load(std::memory_order_relaxed)) {
    if (gated_) creators.acquire();
  }
  ~CreatorGate() {
    if (gated_) creators.release();
  }
  CreatorGate(const CreatorGate&) = delete;
  CreatorGate& operator=(const CreatorGate&) = delete;

 private:
  bool gated_;
};

// The attribute flags (chattr's) of the entry name in dir, or of dir itself
// for an empty name; false when they cannot be read.
bool AttributesOf(int dir, const char* name, struct statx* sx) {
  int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
  return statx(dir, name, flags, STATX_TYPE, sx) == 0;
}

bool HasAttribute(const struct statx& sx, unsigned long long bit) {
  return (sx.stx_attributes_mask & bit) && (sx.stx_attributes & bit);
}

// When this run began, on the clock that file times are taken from: a file
// changed since then is never a leftover (another run, or this one, may be
// making it), so only older ones are removed.
timespec RunStart() {
  static const timespec start = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
  }();
  return start;
}

bool BeforeRunStart(const struct stat& st) {
  timespec start = RunStart();
  return st.st_ctim.tv_sec < start.tv_sec ||
         (st.st_ctim.tv_sec == start.tv_sec && st.st_ctim.tv_nsec < start.tv_nsec);
}

// Each directory is rid of leftovers once a run, the first time it is come to.
std::mutex sweptLock;
std::set<std::pair<dev_t, ino_t>> swept;

void SweepOnce(int dirFd) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return;
  {
    std::lock_guard<std::mutex> hold(sweptLock);
    if (!swept.insert({st.st_dev, st.st_ino}).second) return;
  }
  RemoveExtractLeftovers(dirFd);
}

// The path of the first count parts of a member's path, as shown.
std::string ShownPrefix(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t k = 0; k < count; ++k) path += (k ? "/" : "") + parts[k];
  return DisplayName(path);
}

// Why the directory part in dir could not be opened, errno e: *blocked when
// a link or a file stands where a directory belongs (the member is
// skipped), clear for a failed write.
std::string WhyNoDirectory(int dir, const std::vector<std::string>& parts, std::size_t k, int e,
                           bool* blocked) {
  struct stat st;
  if (fstatat(dir, parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    *blocked = true;
    return "runs through the symbolic link " + ShownPrefix(parts, k + 1) + " - refused";
  }
  if (e == ENOTDIR || e == ELOOP) {
    *blocked = true;
    return "cannot make directory " + ShownPrefix(parts, k + 1) + ": a file of that name exists";
  }
  return "cannot open directory " + ShownPrefix(parts, k + 1) + ": " + std::strerror(e);
}

// Opens the directory that the first count parts of a member's path name
// below the target directory targetFd, one part below the other, making
// those that are missing. No part is ever followed as a symbolic link: a
// member whose path runs through one is refused, so that nothing lands
// outside the target through a link planted there. Every directory that
// was there already is rid of leftovers. The descriptor, or -1 with the
// reason in *why (*blocked as WhyNoDirectory sets it).
int OpenMemberDir(int targetFd, const std::vector<std::string>& parts, std::size_t count,
                  std::string* why, bool* blocked) {
  *blocked = false;
  int dir = fcntl(targetFd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) {
    *why = std::string("cannot open the target directory: ") + std::strerror(errno);
    return -1;
  }
  SweepOnce(dir);
  for (std::size_t k = 0; k < count; ++k) {
    const char* part = parts[k].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(dir, part, flags);
    bool made = false;
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(dir, part, 0777) != 0 && errno != EEXIST) {
        *why = "cannot make directory " + ShownPrefix(parts, k + 1) + ": " + std::strerror(errno);
        close(dir);
        return -1;
      }
      made = true;
      next = openat(dir, part, flags);
    }
    if (next < 0) {
      *why = WhyNoDirectory(dir, parts, k, errno, blocked);
      close(dir);
      return -1;
    }
    close(dir);
    dir = next;
    if (!made) SweepOnce(dir);
  }
  return dir;
}

// The directory of a file member's path (OpenMemberDir), kept open by each
// thread for the next member: members of one directory follow each other,
// and the walk costs a lookup per part. Given back with ReleaseDir.
struct DirCache {
  int targetFd = -1;
  std::string path;  // the parts joined by '/'
  int fd = -1;
  bool appendOnly = false;
  bool unnamed = false;  // unnamed files are made in it (until one is refused)
  ~DirCache() {
    if (fd >= 0) close(fd);
  }
};
thread_local DirCache LastDir;

const DirCache* OpenFileDir(int targetFd, const std::vector<std::string>& parts, std::string* why,
                            bool* blocked) {
  std::string path;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) path += (k ? "/" : "") + parts[k];
  DirCache& c = LastDir;
  if (c.fd >= 0 && c.targetFd == targetFd && c.path == path) return &c;
  int dir = OpenMemberDir(targetFd, parts, parts.size() - 1, why, blocked);
  if (dir < 0) return nullptr;
  if (c.fd >= 0) close(c.fd);
  c.targetFd = targetFd;
  c.path = path;
  c.fd = dir;
  struct statx sx;
  c.appendOnly = AttributesOf(dir, "", &sx) && HasAttribute(sx, STATX_ATTR_APPEND);
  c.unnamed = UnnamedFilesUsable();
  return &c;
}

void ReleaseDir(int dir) {
  if (dir >= 0 && dir != LastDir.fd) close(dir);
}

// Creates a new, empty file of the given mode under a fresh hidden name in
// dir, never through a link, and locks it, so that no other run takes it
// for a leftover. A sweep of leftovers (of another run, or of another
// worker that found the directory first) may take the file between its
// creation and the lock: it then holds the lock, or has removed the name,
// and another name is tried. The descriptor, or -1 with errno set.
int CreateHiddenFile(int dir, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!HiddenName(name)) return -1;
    int fd = openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    struct stat st;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

const char DirectoryThere[] = "a directory of that name exists - skipped";

}  // namespace

mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

int RemoveExtractLeftovers(int dirFd) {
  RunStart();
  int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* d = own >= 0 ? fdopendir(own) : nullptr;
  if (!d) {
    if (own >= 0) close(own);
    return 0;
  }
  // The copy shares its offset with dirFd, which may have been read.
  rewinddir(d);
  int removed = 0;
  const uid_t me = geteuid();
  while (dirent* e = readdir(d)) {
    if (!IsHiddenName(e->d_name)) continue;
    struct stat named, held;
    // Only a regular file of ours, never opened otherwise.
    if (fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != me)
      continue;
    int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // One that no running PKUNZIP holds nor changed since this run began,
    // still under that name.
    if (fstat(fd, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
        BeforeRunStart(held) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(dirFd, e->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(d);
  return removed;
}

ExtractTarget::~ExtractTarget() {
  if (fd_ >= 0) close(fd_);
}

bool ExtractTarget::Open(const std::string& hostPath, std::string* why) {
  fd_ = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    *why = std::string("cannot open the target directory: ") + std::strerror(errno);
    return false;
  }
  // Read before any worker starts.
  RunStart();
  ProcessUmask();
  UnnamedFilesUsable();
  return true;
}

Placing ExtractTarget::MakeDirectory(const std::vector<std::string>& parts, mode_t mode,
                                     timespec mtime, std::string* why) {
  bool blocked = false;
  int d = OpenMemberDir(fd_, parts, parts.size(), why, &blocked);
  if (d < 0) return blocked ? Placing::Skipped : Placing::Failed;
  close(d);
  std::lock_guard<std::mutex> hold(lock_);
  made_.push_back({parts, mode, mtime});
  return Placing::Done;
}

std::vector<std::string> ExtractTarget::FinishDirectories() {
  std::lock_guard<std::mutex> hold(lock_);
  // The deepest first: a parent that takes away its own write or search
  // permission comes after everything below it.
  std::stable_sort(made_.begin(), made_.end(), [](const Directory& a, const Directory& b) {
    return a.parts.size() > b.parts.size();
  });
  std::vector<std::string> complaints;
  for (const Directory& d : made_) {
    std::string why;
    bool blocked = false;
    // The walk again, never through a link put there since.
    int fd = OpenMemberDir(fd_, d.parts, d.parts.size(), &why, &blocked);
    timespec times[2] = {d.mtime, d.mtime};
    if (fd >= 0 && fchmod(fd, d.mode) != 0)
      why = std::string("cannot set its permissions: ") + std::strerror(errno);
    else if (fd >= 0 && futimens(fd, times) != 0)
      why = std::string("cannot set its time: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    if (!why.empty()) complaints.push_back(ShownPrefix(d.parts, d.parts.size()) + "/: " + why);
  }
  made_.clear();
  return complaints;
}

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Release() {
  ReleaseDir(dir_);
  dir_ = -1;
}

Placing OutputFile::Prepare(ExtractTarget& target, const std::vector<std::string>& parts,
                            bool replace, std::string* why) {
  Abort();
  existed_ = false;
  leaf_ = parts.back();
  bool blocked = false;
  const DirCache* c = OpenFileDir(target.Fd(), parts, why, &blocked);
  if (!c) return blocked ? Placing::Skipped : Placing::Failed;
  dir_ = c->fd;
  dirAppendOnly_ = c->appendOnly;
  dirUnnamed_ = c->unnamed;
  // With -o and unnamed files the name is not looked up while no file has
  // been replaced: the complete file is linked to it, and only a name
  // already taken is looked at then (a lookup beside other workers' links
  // in the same directory waits for them).
  if (replace && dirUnnamed_ && !replacingFiles.load(std::memory_order_relaxed))
    return Placing::Done;
  struct statx sx;
  if (!AttributesOf(dir_, leaf_.c_str(), &sx)) return Placing::Done;
  existed_ = true;
  replacingFiles.store(true, std::memory_order_relaxed);
  if (S_ISDIR(sx.stx_mode)) {
    *why = DirectoryThere;
    return Placing::Skipped;
  }
  if (!replace) return Placing::Exists;
  return Refusal(why);
}

// Whether the file at the name may be replaced: Done, or Skipped with the
// reason when the directory or the file forbids it.
Placing OutputFile::Refusal(std::string* why) {
  struct statx sx;
  if (!AttributesOf(dir_, leaf_.c_str(), &sx)) return Placing::Done;
  if (S_ISDIR(sx.stx_mode))
    *why = DirectoryThere;
  else if (HasAttribute(sx, STATX_ATTR_IMMUTABLE))
    *why = "the file is immutable - replace refused";
  else if (HasAttribute(sx, STATX_ATTR_APPEND))
    *why = "the file is append-only - replace refused";
  else if (dirAppendOnly_)
    *why = "the directory is append-only - replace refused";
  else
    return Placing::Done;
  return Placing::Skipped;
}

Placing OutputFile::Create(mode_t mode, std::string* why) {
  CreatorGate gate;
  mode_ = mode;
  if (dirUnnamed_) {
    fd_ = openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return Placing::Done;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      *why = std::string("cannot create file: ") + std::strerror(errno);
      return Placing::Failed;
    }
    // Not here: hidden names from now on in this directory.
    dirUnnamed_ = false;
    if (LastDir.fd == dir_) LastDir.unnamed = false;
  }
  // A hidden name could never be taken away again in an append-only
  // directory: a file there is not replaced, and a new name not given.
  if (dirAppendOnly_) {
    if (Refusal(why) == Placing::Skipped) return Placing::Skipped;
    *why = "the directory is append-only and takes no unnamed files - refused";
    return Placing::Skipped;
  }
  fd_ = CreateHiddenFile(dir_, mode, &temp_);
  if (fd_ >= 0) return Placing::Done;
  temp_.clear();
  *why = std::string("cannot create file: ") + std::strerror(errno);
  return Placing::Failed;
}

bool OutputFile::Write(const char* data, std::size_t len, std::string* why) {
  if (WriteAll(fd_, data, len)) return true;
  *why = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

Placing OutputFile::Commit(timespec mtime, std::string* warning, std::string* why) {
  // Made with the mode, the umask or a default ACL may have taken bits
  // away; the mode is then set as it is (a default ACL's mask follows).
  struct stat st;
  if ((fstat(fd_, &st) != 0 || (st.st_mode & 07777) != mode_) && fchmod(fd_, mode_) != 0)
    *warning = std::string("cannot set its permissions: ") + std::strerror(errno);
  timespec times[2] = {mtime, mtime};
  if (futimens(fd_, times) != 0 && warning->empty())
    *warning = std::string("cannot set its time: ") + std::strerror(errno);
  Placing p = temp_.empty() ? NameFile(why) : ReplaceWithTemp(why);
  if (p != Placing::Done) Abort();
  Release();
  return p;
}

// Gives the complete unnamed file its name: linked to it where it is free,
// else under a hidden name that is then renamed over the file there.
Placing OutputFile::NameFile(std::string* why) {
  if (!existed_) {
    if (LinkUnnamed(fd_, dir_, leaf_.c_str()) == 0) {
      int closed = close(fd_);
      fd_ = -1;
      if (closed == 0) return Placing::Done;
      *why = std::string("cannot write: ") + std::strerror(errno);
      // The write already failed and is reported; a failed removal adds nothing.
      unlinkat(dir_, leaf_.c_str(), 0);
      return Placing::Failed;
    }
    if (errno != EEXIST) {
      *why = std::string("cannot create file: ") + std::strerror(errno);
      return Placing::Failed;
    }
    existed_ = true;
    replacingFiles.store(true, std::memory_order_relaxed);
    Placing p = Refusal(why);
    if (p != Placing::Done) return p;
  }
  // Locked before it has a name, so that no other run takes it for a
  // leftover.
  flock(fd_, LOCK_EX | LOCK_NB);
  if (!LinkUnderHiddenName()) {
    *why = std::string("cannot create file: ") + std::strerror(errno);
    return Placing::Failed;
  }
  return ReplaceWithTemp(why);
}

// Links the unnamed file to a fresh hidden name in temp_; false with errno.
bool OutputFile::LinkUnderHiddenName() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!HiddenName(&temp_)) break;
    if (LinkUnnamed(fd_, dir_, temp_.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return false;
}

// Renames the complete file at its hidden name over the name: the old file
// there, if any, goes with the rename itself.
Placing OutputFile::ReplaceWithTemp(std::string* why) {
  if (renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    int e = errno;
    // What is at the name says why, if it is there (it may not have been
    // looked at before).
    bool forbidden = e == EISDIR || e == EPERM || e == EACCES;
    if (forbidden && Refusal(why) == Placing::Skipped) return Placing::Skipped;
    if (existed_ && forbidden) {
      *why = std::string("cannot replace the file: ") + std::strerror(e) + " - replace refused";
      return Placing::Skipped;
    }
    *why = std::string("cannot create file: ") + std::strerror(e);
    return Placing::Failed;
  }
  temp_.clear();
  int closed = close(fd_);
  fd_ = -1;
  if (closed == 0) return Placing::Done;
  *why = std::string("cannot write: ") + std::strerror(errno);
  return Placing::Failed;
}

Placing OutputFile::PlaceLink(const std::string& target, std::string* why) {
  Placing p = Placing::Done;
  if (!existed_) {
    if (symlinkat(target.c_str(), dir_, leaf_.c_str()) == 0) {
      Release();
      return Placing::Done;
    }
    existed_ = errno == EEXIST;
    if (existed_) p = Refusal(why);
  }
  if (p == Placing::Done && existed_) {
    // A link of its own under a hidden name, renamed over what is there.
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      if (!HiddenName(&temp_)) break;
      if (symlinkat(target.c_str(), dir_, temp_.c_str()) == 0) break;
      temp_.clear();
      if (errno != EEXIST) break;
    }
    p = temp_.empty() ? Placing::Failed : RenameLinkOver(why);
  } else if (p == Placing::Done) {
    p = Placing::Failed;
  }
  if (p == Placing::Failed && why->empty()) {
    bool none = errno == EPERM || errno == EOPNOTSUPP;
    *why = none ? "symbolic link - not extracted: the file system has none here"
                : std::string("cannot create link: ") + std::strerror(errno);
    if (none) p = Placing::Skipped;
  }
  Release();
  return p;
}

// Renames the link at its hidden name over the name; removes it if that
// fails.
Placing OutputFile::RenameLinkOver(std::string* why) {
  if (renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) == 0) {
    temp_.clear();
    return Placing::Done;
  }
  int e = errno;
  unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
  bool forbidden = e == EISDIR || e == EPERM || e == EACCES;
  if (forbidden && Refusal(why) == Placing::Skipped) return Placing::Skipped;
  *why = std::string("cannot create link: ") + std::strerror(e);
  return Placing::Failed;
}

void OutputFile::Abort() {
  if (fd_ >= 0) {
    // Only after a failure that is reported already: nothing more to say
    // if the hidden name cannot be removed.
    if (!temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
    close(fd_);
    fd_ = -1;
  }
  temp_.clear();
  Release();
}

}  // namespace archive
