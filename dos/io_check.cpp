// I/O checking as a DOS program's run-time library does it, the fatal
// run-time error report, and the mapping of host errors to DOS numbers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

bool IoChecking = true;
int IoError = 0;
// Where the pending error arose, "(after OPERATION PATH)": the checked
// operation that later finds it names it in the report, so that a write
// stopped by a listing that could not be read says which file it was.
HostPath PendingOrigin;

// Writes a code page 437 text to stderr as UTF-8, so that it reads right in
// the host's terminal.
void PrintCp437(const char* s) {
  char buf[3 * 4096 + 1];
  std::size_t len = 0;
  std::size_t n = std::strlen(s);
  if (n <= 4096 && Cp437ToUtf8(s, n, buf, sizeof buf, &len))
    std::fwrite(buf, 1, len, stderr);
  else
    std::fputs(s, stderr);
}

}  // namespace

// Restores the default I/O checking state (on, nothing pending).
void ResetIoChecking() {
  IoChecking = true;
  IoError = 0;
}

void SetIoChecking(bool on) { IoChecking = on; }

int IoResult() {
  int code = IoError;
  IoError = 0;
  return code;
}

int IoPending() { return IoError; }

void CheckIo(const char* location) {
  if (IoChecking && IoError != 0) RunError(IoError, location, PendingOrigin.CStr());
}

void IoFail(int code, const char* location, const char* path) {
  if (code == 0) return;
  if (IoChecking) RunError(code, location, path);
  if (IoError != 0) return;
  IoError = code;
  PendingOrigin = "(after ";
  PendingOrigin.Append(location ? location : "");
  if (path && *path) {
    PendingOrigin.Append(" ");
    PendingOrigin.Append(path);
  }
  PendingOrigin.Append(")");
}

void RunError(int code, const char* location, const char* path) {
  RemoveScratchFiles();
  ConsoleEnd();
  std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %d at ", code);
  PrintCp437(location ? location : "");
  if (path && *path) {
    std::fputc(' ', stderr);
    PrintCp437(path);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(code);
}

void Terminate(int code) {
  RemoveScratchFiles();
  ConsoleEnd();
  std::fflush(stdout);
  std::exit(code);
}

int DosErrorFromErrno(int err, int drive, int whenMissing, int otherwise) {
  switch (err) {
    case ENOENT:
      return DriveReady(drive) ? whenMissing : ErrDriveNotReady;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
      return ErrAccessDenied;
    case EMFILE:
    case ENFILE:
      return ErrTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrWriteFault;
    case EROFS:
      return ErrWriteProtected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return ErrDriveNotReady;
    case EIO:
      return DriveReady(drive) ? otherwise : ErrDriveNotReady;
    case ENOMEM:
      return ErrNoMemory;
    default:
      return otherwise;
  }
}
