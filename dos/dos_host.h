// What the files of the DOS layer share among themselves: the drive table,
// DOS paths taken apart into host paths, the mapping of host errors to DOS
// error numbers, and the name rules of directory listings.
#pragma once

#include <cstddef>

#include "base/text.h"
#include "dos/dos.h"

// Drives are numbered 1 (A:) to 26 (Z:).
constexpr int DriveCount = 26;

// The current drive, 0 before a successful DosStart.
int CurrentDriveNumber();
bool DriveMapped(int drive);
// Host directory of a drive's root: "/" or "/home/ann", no trailing slash.
const HostPath& DriveRoot(int drive);
// True when the drive's root directory is there (a plugged-in drive).
bool DriveReady(int drive);

// A DOS path taken apart: its drive, its names below the drive root as the
// host spells them ('/'-separated, no leading slash, empty for the root), the
// whole host path, and the whole path in DOS form (code page 437).
struct DosPathParts {
  int drive = 0;
  HostPath rel;
  HostPath host;
  HostPath dos;
};
// Takes a DOS path apart, each existing name matched ignoring case (an exact
// match first). ".." above the root stays at the root when clampAtRoot is
// set and fails otherwise. Returns 0, ErrInvalidDrive or ErrPathNotFound.
int ResolveDosPath(const char* path, std::size_t n, bool clampAtRoot, DosPathParts& out);

// The DOS error number for a host errno of an operation on the given drive:
// whenMissing for ENOENT (unless the drive itself is gone), otherwise for
// errors without a closer DOS meaning (read or write fault).
int DosErrorFromErrno(int err, int drive, int whenMissing, int otherwise);

// True when a host name may appear in a DOS listing; its code page 437 form
// lands in out.
bool DosNameFromHost(const char* name, HostName& out);

// ---- The machine's state, shared with child programs ---------------------
// The current directory of the current drive and of every drive away from
// its root, one DOS path (UTF-8) a line, the current one first, closed by
// an empty line. Returns its length, 0 when it does not fit.
std::size_t DosStateText(char* out, std::size_t cap);
// Makes such a state current: every path must be a directory of a mapped
// drive, else nothing changes. With mustBeHere the first one must also be
// the host working directory. True when taken.
bool TakeDosState(const char* text, std::size_t n, bool mustBeHere);
// Called by DosStart: takes the state a parent handed down and the
// descriptor to report to, when they belong to this process.
void TakeHandedDownState();
