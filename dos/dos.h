// DOS services on the host: drives mapped to host directories (BKD_DRIVES),
// a current drive and a current directory per drive, directory search with
// DOS attributes and wildcards, text files with DOS line rules, environment,
// the machine state handed to child programs (RunProgram itself is in
// dos/run_program.h). I/O checking and the fatal run-time error report come from
// the run-time library (runtime/runtime.h). Paths travel in DOS form
// (C:\PROJECTS\SRC), names in code page 437.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "runtime/runtime.h"

// Attribute bits.
constexpr unsigned char AttrReadOnly = 0x01;
constexpr unsigned char AttrHidden = 0x02;
constexpr unsigned char AttrSystem = 0x04;
constexpr unsigned char AttrVolume = 0x08;
constexpr unsigned char AttrDirectory = 0x10;
constexpr unsigned char AttrArchive = 0x20;

// Error numbers shown in "Runtime error N at ..." and used as exit codes.
constexpr int ErrFileNotFound = 2;
constexpr int ErrPathNotFound = 3;
constexpr int ErrTooManyFiles = 4;
constexpr int ErrAccessDenied = 5;
constexpr int ErrNoMemory = 8;
constexpr int ErrInvalidDrive = 15;
constexpr int ErrNoMoreFiles = 18;
constexpr int ErrFileExists = 80;
constexpr int ErrReadFault = 100;
constexpr int ErrWriteFault = 101;
constexpr int ErrFileNotOpen = 103;
constexpr int ErrFileNotInput = 104;
constexpr int ErrFileNotOutput = 105;
constexpr int ErrWriteProtected = 150;
constexpr int ErrDriveNotReady = 152;

// Status of the last search or program run: 0 success, else a DOS error.
extern int DosStatus;
// Makes the DOS layer ready: reads BKD_DRIVES (default C: = $HOME, D: = /),
// picks the current drive and directory from the host working directory.
// Returns false and leaves a one-line message in *message on a malformed map
// or a start outside every mapped drive.
bool DosStart(const char** message);
// The drive map alone, for a program of ours started from a Linux shell
// (outside the DOS machine): the drive holding the host working directory,
// when one does, is current at it; elsewhere no drive is current and each
// stands at its root. No state is taken from a parent. False, with a
// one-line message, only on a malformed map.
bool DosStartOutside(const char** message);

// ---- Directories -------------------------------------------------------
// drive: 0 current, 1 A:, 2 B:, ... A root as "C:\", else "C:\DIR\SUB".
HostPath CurrentDir(int drive);
// Changes drive and/or directory; "..", relative and absolute paths ("X:"
// alone changes only the drive; ".." at a drive root stays there). Errors:
// 15 unmapped drive, 3 path not found, 5 access denied, 152 drive missing.
// Checked: failure is fatal unless I/O checking is off.
void ChangeDirChars(const char* path, std::size_t n);
template <std::size_t C>
void ChangeDir(const Text<C>& path) {
  ChangeDirChars(path.CStr(), path.Length());
}
inline void ChangeDir(const char* path) {
  ChangeDirChars(path, std::strlen(path));
}
// Free bytes of a drive (0 = current), capped at 999,999,999; -1 if invalid.
std::int64_t DiskFreeBytes(int drive);
// Environment value (name matched regardless of case), empty when absent.
HostPath GetEnvVar(const char* name);

// ---- Directory search ----------------------------------------------------
// One search in the current directory, or in the directory part of the
// pattern ("\autoexec.bat", "SUB\*.*"). Entries come "." and ".." first
// (except at a drive root), then sorted by name ignoring case; names a DOS
// command line cannot carry are left out. Entries with the hidden, system or
// directory bit come only when the mask asks for that bit. DosStatus: 0
// found, 18 no more files; on the first search 2 when a name without
// wildcards is not there, 3 when the directory is not, 5 when unreadable.
struct SearchRec {
  HostName Name;
  unsigned char Attr = 0;
  std::int64_t Size = 0;
  // Search state, private to the DOS layer.
  void* handle = nullptr;
  int next = 0;
  int count = 0;
  unsigned char mask = 0;
  Str255 pattern;
  int dirFd = -1;
  bool atRoot = false;
};
void SearchFirstChars(const char* pattern, std::size_t n, unsigned char attr, SearchRec& rec);
template <std::size_t C>
void SearchFirst(const Text<C>& pattern, unsigned char attr, SearchRec& rec) {
  SearchFirstChars(pattern.CStr(), pattern.Length(), attr, rec);
}
inline void SearchFirst(const char* pattern, unsigned char attr, SearchRec& rec) {
  SearchFirstChars(pattern, std::strlen(pattern), attr, rec);
}
void SearchNext(SearchRec& rec);
// Releases what a search holds (also done when it reaches its end).
void SearchEnd(SearchRec& rec);

// ---- Text files ------------------------------------------------------------
struct TextFile {
  int fd = -1;
  bool writing = false;
  bool atEnd = false;
  HostPath name;
  unsigned char buf[4096];
  int bufLen = 0;
  int bufPos = 0;
  int drive = 0;
  bool skipLf = false;  // a CR ended the last line; an LF next belongs to it
};
// Open to read (must exist), create or empty to write, close. Checked.
void OpenTextFileChars(TextFile& f, const char* name, std::size_t n);
void CreateTextFileChars(TextFile& f, const char* name, std::size_t n);
template <std::size_t C>
void OpenTextFile(TextFile& f, const Text<C>& name) {
  OpenTextFileChars(f, name.CStr(), name.Length());
}
inline void OpenTextFile(TextFile& f, const char* name) {
  OpenTextFileChars(f, name, std::strlen(name));
}
template <std::size_t C>
void CreateTextFile(TextFile& f, const Text<C>& name) {
  CreateTextFileChars(f, name.CStr(), name.Length());
}
inline void CreateTextFile(TextFile& f, const char* name) {
  CreateTextFileChars(f, name, std::strlen(name));
}
// Creates a file that is not there yet, as DOS's "create new file": where
// anything of that name exists (a file, a link, even a dangling one) it
// fails with ErrFileExists and leaves it as it was. Checked.
void CreateNewTextFileChars(TextFile& f, const char* name, std::size_t n);
inline void CreateNewTextFile(TextFile& f, const char* name) {
  CreateNewTextFileChars(f, name, std::strlen(name));
}
// True when something of that name (a file, directory or link, even a
// dangling one) exists at the DOS path.
bool DosNameTakenChars(const char* name, std::size_t n);
template <std::size_t C>
bool DosNameTaken(const Text<C>& name) {
  return DosNameTakenChars(name.CStr(), name.Length());
}
inline bool DosNameTaken(const char* name) {
  return DosNameTakenChars(name, std::strlen(name));
}
void CloseTextFile(TextFile& f);
// CR ends a line and a following LF is skipped; a lone LF ends a line too;
// Ctrl-Z or the end ends the file; past the end every read gives an empty
// line without error. A longer line is cut to cap (its rest is skipped).
// Returns the length stored (no terminating zero is written).
std::size_t ReadLineChars(TextFile& f, char* buf, std::size_t cap);
template <std::size_t C>
void ReadLine(TextFile& f, Text<C>& t) {
  char buf[C + 1];
  std::size_t n = ReadLineChars(f, buf, C);
  t.Assign(buf, n);
}
void WriteChars(TextFile& f, const char* s, std::size_t n, int width = 0);
template <std::size_t C>
void WriteText(TextFile& f, const Text<C>& t, int width = 0) {
  WriteChars(f, t.CStr(), t.Length(), width);
}
inline void WriteText(TextFile& f, const char* s, int width = 0) {
  WriteChars(f, s, std::strlen(s), width);
}
// Ends the line with CR LF.
void WriteLine(TextFile& f);
// True when a file opened for reading has no more characters (physical end
// or Ctrl-Z); also true for a file not open for reading.
bool EndOfTextFile(TextFile& f);

// ---- The machine state around child programs --------------------------------
// The machine's current drive and directories belong to it, not to one
// program. RunProgram hands them to the child and makes the child's final
// state current when it ends; our COMMAND.COM calls ReportDosState at its
// end, a host program that is not ours reports nothing. Programs that start
// children of their own use the other three around a fork: PrepareChildState
// before it (a report descriptor, -1 when none), HandChildState in the child
// before exec, TakeChildState in the parent once the child has ended.
void ReportDosState();
int PrepareChildState();
void HandChildState(int reportFd);
void TakeChildState(int reportFd);
// Appends a word to a command line or tail: in double quotes when it holds
// a blank, so that RunProgram, COMMAND.COM and the archivers take it as one
// word; as it stands otherwise. Quotes are not escaped: names holding '"'
// never reach a command line.
template <std::size_t C, std::size_t D>
void AppendCommandWord(Text<C>& line, const Text<D>& word) {
  bool quoted = std::memchr(word.CStr(), ' ', word.Length()) != nullptr;
  if (quoted) line.AppendChar('"');
  line.Append(word);
  if (quoted) line.AppendChar('"');
}
// ---- Host side, for our own tools and the tests ------------------------------
// Turns a DOS path (absolute, drive-relative or relative to the current
// directory of its drive) into the host path it names, with each name matched
// ignoring case (an exact match first) and converted from code page 437 to
// UTF-8. Names that do not exist yet are converted as given. Returns false
// for an unmapped drive or a path that leaves its drive.
bool DosToHostPath(const char* dosPath, std::size_t n, char* hostPath, std::size_t cap);
// The DOS form of a host path on a mapped drive; false when on no drive.
bool HostToDosPath(const char* hostPath, char* dosPath, std::size_t cap);
// Code page 437 <-> UTF-8 conversions of names; false when a character has no
// code page 437 form (to437), the UTF-8 is malformed, or output does not fit.
// Control characters (below 32, and 127) stay as they are both ways. A zero
// is added after the output when there is room.
bool Utf8To437(const char* utf8, std::size_t n, char* out, std::size_t cap, std::size_t* outLen);
bool Cp437ToUtf8(const char* cp, std::size_t n, char* out, std::size_t cap, std::size_t* outLen);
// DOS wildcard match of a name in code page 437, by the one matcher of
// base/dos_pattern.h: "*.*" every name, a pattern without a dot ("*.",
// "READ*") only names without one ("." and ".." too), "?" one character (or
// none at the end of the name or extension), "*" any run within either.
bool MatchDosPattern(const char* pattern, std::size_t pn, const char* name, std::size_t nn);
// The directory holding the running program (the installation directory),
// as a host path.
const char* ProgramDirectory();

// ---- Scratch files of a running job -------------------------------------------
// The job's list and listing files (files.$$$, unzip.lst), named in DOS form
// relative to the current directory. If the program ends before the job's own
// clean-up (Ctrl-C, a signal, a fatal error), they are removed so that no
// scratch file is left behind. ForgetScratchFiles once the job has cleaned up
// or leaves them on purpose.
void MarkScratchFile(const char* dosName);
void ForgetScratchFiles();
// Removes the marked files; safe to call from a signal handler.
void RemoveScratchFiles();
