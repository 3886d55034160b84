// Directory search by pattern and attribute mask, in the layer's order:
// "." and ".." first below a drive root, then by name ignoring case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/dos_devices.h"
#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

constexpr unsigned char AttrsToAskFor = AttrHidden | AttrSystem | AttrDirectory;

// Orders names: "." first, ".." second, the rest ignoring case (exact bytes
// break ties, so the order never depends on the disk).
int CompareEntries(const struct dirent** a, const struct dirent** b) {
  const char* x = (*a)->d_name;
  const char* y = (*b)->d_name;
  int rx = std::strcmp(x, ".") == 0 ? 0 : std::strcmp(x, "..") == 0 ? 1 : 2;
  int ry = std::strcmp(y, ".") == 0 ? 0 : std::strcmp(y, "..") == 0 ? 1 : 2;
  if (rx != ry) return rx - ry;
  for (std::size_t i = 0;; ++i) {
    unsigned char cx = static_cast<unsigned char>(x[i]), cy = static_cast<unsigned char>(y[i]);
    if (cx >= 'a' && cx <= 'z') cx = static_cast<unsigned char>(cx - 32);
    if (cy >= 'a' && cy <= 'z') cy = static_cast<unsigned char>(cy - 32);
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) break;
  }
  return std::strcmp(x, y);
}

bool HasWildcard(const char* s, std::size_t n) {
  return std::memchr(s, '*', n) != nullptr || std::memchr(s, '?', n) != nullptr;
}

// The DOS attribute byte and size of an entry; false for one that cannot be
// looked at (a dangling symbolic link above all).
bool EntryAttributes(int dirFd, const char* name, unsigned char& attr, std::int64_t& size) {
  struct stat st;
  if (fstatat(dirFd, name, &st, 0) != 0) return false;
  bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  attr = 0;
  size = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= AttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= AttrArchive;
    size = st.st_size;
  } else {
    attr |= AttrSystem;
  }
  if (name[0] == '.' && !dots) attr |= AttrHidden;
  if (!(st.st_mode & S_IWUSR)) attr |= AttrReadOnly;
  return true;
}

}  // namespace

void SearchFirstChars(const char* pattern, std::size_t n, unsigned char attr, SearchRec& rec) {
  SearchEnd(rec);
  // The directory part ends at the last separator; "\NAME" searches the root.
  std::size_t nameStart = (n >= 2 && pattern[1] == ':') ? 2 : 0;
  for (std::size_t i = n; i > nameStart; --i)
    if (pattern[i - 1] == '\\' || pattern[i - 1] == '/') {
      nameStart = i;
      break;
    }
  std::size_t dirLen = nameStart;
  if (dirLen > 0 && (pattern[dirLen - 1] == '\\' || pattern[dirLen - 1] == '/')) {
    bool rootOnly = dirLen == 1 || (dirLen == 3 && pattern[1] == ':');
    if (!rootOnly) --dirLen;
  }
  DosPathParts parts;
  if (ResolveDosPath(pattern, dirLen, false, parts) != 0) {
    DosStatus = ErrPathNotFound;
    return;
  }
  int fd = open(parts.host.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int code = DosErrorFromErrno(errno, parts.drive, ErrPathNotFound, ErrPathNotFound);
    DosStatus = (code == ErrDriveNotReady || code == ErrAccessDenied) ? code : ErrPathNotFound;
    return;
  }
  struct dirent** list = nullptr;
  int count = scandirat(fd, ".", &list, nullptr, CompareEntries);
  if (count < 0) {
    DosStatus = errno == EACCES ? ErrAccessDenied : ErrPathNotFound;
    close(fd);
    return;
  }
  rec.handle = list;
  rec.count = count;
  rec.next = 0;
  rec.dirFd = fd;
  rec.mask = attr;
  rec.atRoot = parts.rel.Empty();
  rec.pattern.Assign(pattern + nameStart, n - nameStart);
  bool wild = HasWildcard(rec.pattern.CStr(), rec.pattern.Length());
  SearchNext(rec);
  if (DosStatus == ErrNoMoreFiles && !wild) DosStatus = ErrFileNotFound;
}

void SearchNext(SearchRec& rec) {
  struct dirent** list = static_cast<struct dirent**>(rec.handle);
  while (list && rec.next < rec.count) {
    const char* name = list[rec.next++]->d_name;
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (dots && rec.atRoot) continue;
    HostName dosName;
    if (dots)
      dosName = name;
    else if (!DosNameFromHost(name, dosName))
      continue;
    // A host file named like a device is no file to DOS programs.
    if (!dots && IsDosDeviceName(dosName.CStr(), dosName.Length())) continue;
    if (!MatchDosPattern(rec.pattern.CStr(), rec.pattern.Length(), dosName.CStr(),
                         dosName.Length()))
      continue;
    unsigned char attr = 0;
    std::int64_t size = 0;
    if (!EntryAttributes(rec.dirFd, name, attr, size)) continue;
    if ((attr & AttrsToAskFor) & ~rec.mask) continue;
    rec.Name = dosName;
    rec.Attr = attr;
    rec.Size = size;
    DosStatus = 0;
    return;
  }
  SearchEnd(rec);
  DosStatus = ErrNoMoreFiles;
}

void SearchEnd(SearchRec& rec) {
  struct dirent** list = static_cast<struct dirent**>(rec.handle);
  if (list) {
    for (int i = 0; i < rec.count; ++i) std::free(list[i]);
    std::free(list);
  }
  if (rec.dirFd >= 0) close(rec.dirFd);
  rec.handle = nullptr;
  rec.dirFd = -1;
  rec.count = 0;
  rec.next = 0;
}
