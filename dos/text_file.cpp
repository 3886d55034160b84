// Text files with DOS line rules: CR LF written, CR, CR LF or a lone LF read
// as a line end, Ctrl-Z as the end of the file. Buffered both ways.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix.h"
#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

constexpr unsigned char CtrlZ = 0x1A;

// Forgets the file's descriptor and buffer without reporting anything.
void ReleaseText(TextFile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  f.writing = false;
  f.atEnd = false;
  f.skipLf = false;
  f.bufLen = 0;
  f.bufPos = 0;
}

// True when the directory that would hold host path p exists.
bool ParentIsDirectory(const HostPath& p) {
  HostPath parent = p;
  std::size_t slash = 0;
  for (std::size_t i = parent.Length(); i >= 1; --i)
    if (parent.At(i) == '/') {
      slash = i;
      break;
    }
  parent.Truncate(slash <= 1 ? 1 : slash - 1);
  struct stat st;
  return stat(parent.CStr(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when host path p names something that is there but is no regular
// file (a symbolic link, FIFO, device or directory), not followed.
bool NotARegularFile(const HostPath& p) {
  struct stat st;
  return lstat(p.CStr(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Writes out the buffer of a file opened for writing; 0 or the DOS error.
// The buffer is emptied either way.
int FlushText(TextFile& f) {
  int code = 0;
  if (!WriteAll(f.fd, f.buf, static_cast<std::size_t>(f.bufLen)))
    code = DosErrorFromErrno(errno, f.drive, ErrWriteFault, ErrWriteFault);
  f.bufLen = 0;
  return code;
}

// Refills the buffer of a file opened for reading; false at the physical
// end or after a read error (reported).
bool FillText(TextFile& f, const char* location) {
  ssize_t r = ReadSome(f.fd, f.buf, sizeof f.buf);
  f.bufPos = 0;
  f.bufLen = r > 0 ? static_cast<int>(r) : 0;
  if (r > 0) return true;
  f.atEnd = true;
  if (r < 0)
    IoFail(DosErrorFromErrno(errno, f.drive, ErrReadFault, ErrReadFault), location, f.name.CStr());
  return false;
}

// Adds n bytes (blanks when s is null) to the buffer of a file opened for
// writing, flushing as it fills.
void PutBytes(TextFile& f, const char* s, std::size_t n, const char* location) {
  while (n > 0) {
    if (f.bufLen == static_cast<int>(sizeof f.buf)) {
      int code = FlushText(f);
      if (code != 0) {
        IoFail(code, location, f.name.CStr());
        return;
      }
    }
    std::size_t room = sizeof f.buf - static_cast<std::size_t>(f.bufLen);
    std::size_t k = n < room ? n : room;
    if (s) {
      std::memcpy(f.buf + f.bufLen, s, k);
      s += k;
    } else {
      std::memset(f.buf + f.bufLen, ' ', k);
    }
    f.bufLen += static_cast<int>(k);
    n -= k;
  }
}

// True when a write may go ahead; reports a file not open for writing.
bool ReadyToWrite(TextFile& f, const char* location) {
  CheckIo(location);
  if (IoPending()) return false;
  if (f.fd < 0) {
    IoFail(ErrFileNotOpen, location, f.name.CStr());
    return false;
  }
  if (!f.writing) {
    IoFail(ErrFileNotOutput, location, f.name.CStr());
    return false;
  }
  return true;
}

// How OpenText opens a file.
enum class OpenMode { Read, Create, CreateNew };

// Opens the host file that a DOS name stands for, to read or to write.
void OpenText(TextFile& f, const char* name, std::size_t n, OpenMode mode, const char* location) {
  const bool writing = mode != OpenMode::Read;
  CheckIo(location);
  if (IoPending()) return;
  ReleaseText(f);
  DosPathParts parts;
  int err = ResolveDosPath(name, n, false, parts);
  f.name = parts.dos;
  f.drive = parts.drive;
  if (err != 0) {
    IoFail(err, location, f.name.CStr());
    return;
  }
  // A text file (our scratch files, path.cfg) is never reached through a
  // symbolic link and must be a regular file: opened without following a
  // link, without waiting on a FIFO, and emptied only once it is known to be
  // one.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (writing ? (O_WRONLY | O_CREAT) : O_RDONLY);
  if (mode == OpenMode::CreateNew) flags |= O_EXCL;
  int fd = open(parts.host.CStr(), flags, 0666);
  if (fd < 0) {
    int e = errno;
    if (mode == OpenMode::CreateNew && e == EEXIST) {
      IoFail(ErrFileExists, location, f.name.CStr());
      return;
    }
    int missing = (!writing && ParentIsDirectory(parts.host)) ? ErrFileNotFound : ErrPathNotFound;
    int code = DosErrorFromErrno(e, f.drive, missing, writing ? ErrWriteFault : ErrReadFault);
    if (NotARegularFile(parts.host)) code = ErrAccessDenied;
    IoFail(code, location, f.name.CStr());
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    IoFail(ErrAccessDenied, location, f.name.CStr());
    return;
  }
  if ((writing && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, 0) != 0) {
    int e = errno;
    close(fd);
    IoFail(DosErrorFromErrno(e, f.drive, ErrWriteFault, ErrWriteFault), location, f.name.CStr());
    return;
  }
  f.fd = fd;
  f.writing = writing;
}

}  // namespace

void OpenTextFileChars(TextFile& f, const char* name, std::size_t n) {
  OpenText(f, name, n, OpenMode::Read, "OpenTextFile");
}

void CreateTextFileChars(TextFile& f, const char* name, std::size_t n) {
  OpenText(f, name, n, OpenMode::Create, "CreateTextFile");
}

void CreateNewTextFileChars(TextFile& f, const char* name, std::size_t n) {
  OpenText(f, name, n, OpenMode::CreateNew, "CreateTextFile");
}

bool DosNameTakenChars(const char* name, std::size_t n) {
  DosPathParts parts;
  if (ResolveDosPath(name, n, false, parts) != 0) return false;
  struct stat st;
  return lstat(parts.host.CStr(), &st) == 0;
}

void CloseTextFile(TextFile& f) {
  CheckIo("CloseTextFile");
  if (IoPending()) {
    // The error is already recorded; the descriptor is not kept open for it.
    ReleaseText(f);
    return;
  }
  if (f.fd < 0) {
    IoFail(ErrFileNotOpen, "CloseTextFile", f.name.CStr());
    return;
  }
  int code = f.writing ? FlushText(f) : 0;
  int fd = f.fd;
  bool writing = f.writing;
  f.fd = -1;
  ReleaseText(f);
  if (close(fd) != 0 && writing && code == 0 && errno != EINTR)
    code = DosErrorFromErrno(errno, f.drive, ErrWriteFault, ErrWriteFault);
  IoFail(code, "CloseTextFile", f.name.CStr());
}

namespace {

// The next byte of a file being read, not yet taken, past the LF that may
// follow a CR; false at the end of the file.
bool PeekTextByte(TextFile& f, unsigned char* c) {
  while (!f.atEnd) {
    if (f.bufPos >= f.bufLen && !FillText(f, "ReadLine")) return false;
    *c = f.buf[f.bufPos];
    if (!f.skipLf) return true;
    f.skipLf = false;
    if (*c != '\n') return true;
    ++f.bufPos;
  }
  return false;
}

}  // namespace

std::size_t ReadLineChars(TextFile& f, char* buf, std::size_t cap) {
  CheckIo("ReadLine");
  if (IoPending()) return 0;
  if (f.fd < 0) {
    IoFail(ErrFileNotOpen, "ReadLine", f.name.CStr());
    return 0;
  }
  if (f.writing) {
    IoFail(ErrFileNotInput, "ReadLine", f.name.CStr());
    return 0;
  }
  std::size_t len = 0;
  unsigned char c;
  while (PeekTextByte(f, &c)) {
    if (c == CtrlZ) {
      f.atEnd = true;
      break;
    }
    ++f.bufPos;
    if (c == '\r') {
      f.skipLf = true;
      break;
    }
    if (c == '\n') break;
    if (len < cap) buf[len++] = static_cast<char>(c);
  }
  return len;
}

bool EndOfTextFile(TextFile& f) {
  if (f.fd < 0 || f.writing || IoPending()) return true;
  unsigned char c;
  if (PeekTextByte(f, &c) && c == CtrlZ) f.atEnd = true;
  return f.atEnd;
}

void WriteChars(TextFile& f, const char* s, std::size_t n, int width) {
  if (!ReadyToWrite(f, "WriteText")) return;
  std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (w > n) PutBytes(f, nullptr, w - n, "WriteText");
  if (IoPending()) return;
  PutBytes(f, s, n, "WriteText");
}

void WriteLine(TextFile& f) {
  if (!ReadyToWrite(f, "WriteLine")) return;
  PutBytes(f, "\r\n", 2, "WriteLine");
}
