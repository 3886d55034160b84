// Host errors (errno) turned into the DOS error numbers the messages show.
#include <cerrno>

#include "dos/dos.h"
#include "dos/dos_host.h"

// The caller supplies the two answers that depend on its operation: whenMissing for a name not
// found, otherwise for codes without a fixed DOS counterpart. err is a copy, so the DriveReady
// calls cannot disturb it.
int DosErrorFromErrno(int err, int drive, int whenMissing, int otherwise) {
  switch (err) {
    case ENOENT:
      // A drive that is not ready takes precedence over whenMissing.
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
    // An I/O error yields otherwise only while the drive is ready.
    case EIO:
      return DriveReady(drive) ? otherwise : ErrDriveNotReady;
    case ENOMEM:
      return ErrNoMemory;
    default:
      return otherwise;
  }
}
