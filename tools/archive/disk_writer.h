// How PKUNZIP.EXE puts what it extracts on disk. Every member goes into a
// new file: an unnamed one (O_TMPFILE) where the file system has them, else
// one under a hidden name of ours (".pkunzip-XXXXXXXX"). Once complete, with
// the archive's mode and time, it takes its name in one step: linked where
// the name is free, renamed over the old file otherwise. A name therefore
// always holds its old content or its new content whole, and the new file
// gets what any new file in that directory gets (owner, group, default ACL,
// security label). The directories of a member's path are opened one below
// the other from the target, never through a symbolic link, and each one is
// rid, the first time a run comes to it, of hidden files that killed runs
// left there.
//
// The extraction streams each member into an OutputFile: Prepare, Create,
// Write as often as needed, then Commit, or Abort (the destructor aborts).
// An OutputFile belongs to the thread that uses it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace archive {

// What became of a step of placing a file.
enum class Placing {
  Done,
  Exists,   // Prepare without replace: a file has the name; ask, then Prepare with replace
  Skipped,  // refused for this member (a link or a file in the way, a replace refused)
  Failed,   // writing failed (disk full, no permission)
};

// The directory that members are extracted into, for one run.
class ExtractTarget {
 public:
  ExtractTarget() = default;
  ~ExtractTarget();
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;

  // Opens the target directory at hostPath; false with the reason in *why.
  bool Open(const std::string& hostPath, std::string* why);
  // Makes the directory of a directory member, parts below the target; its
  // mode and time are given to it by FinishDirectories.
  Placing MakeDirectory(const std::vector<std::string>& parts, mode_t mode, timespec mtime,
                        std::string* why);
  // Gives the directories made so far their modes and times, the deepest
  // first, once nothing more is written into them; what could not be set,
  // one line a directory.
  std::vector<std::string> FinishDirectories();

  int Fd() const { return fd_; }

 private:
  struct Directory {
    std::vector<std::string> parts;
    mode_t mode;
    timespec mtime;
  };
  int fd_ = -1;
  std::mutex lock_;  // workers make directories at once
  std::vector<Directory> made_;
};

// One member's new file, from the look at its name to the name taken.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the directory of the file at parts below the target (making what
  // is missing) and, unless replace, looks at the name: Exists when a file
  // has it. Skipped when a directory has it, or when the file there may not
  // be replaced (immutable, or in an append-only directory).
  Placing Prepare(ExtractTarget& target, const std::vector<std::string>& parts, bool replace,
                  std::string* why);
  // Makes the new, empty file, to have the permission bits mode.
  Placing Create(mode_t mode, std::string* why);
  // Appends len bytes; false with the reason in *why.
  bool Write(const char* data, std::size_t len, std::string* why);
  // Gives the complete file its mode and time, then its name. Done with
  // *warning set when the mode or the time could not be set.
  Placing Commit(timespec mtime, std::string* warning, std::string* why);
  // Instead of Create to Commit: makes the name, once prepared, a symbolic
  // link to target, in one step as for a file. Skipped where the file
  // system has no links.
  Placing PlaceLink(const std::string& target, std::string* why);
  // Drops the file, if any: nothing of it remains.
  void Abort();

 private:
  Placing Refusal(std::string* why);
  Placing NameFile(std::string* why);
  Placing ReplaceWithTemp(std::string* why);
  bool LinkUnderHiddenName();
  Placing RenameLinkOver(std::string* why);
  void Release();

  int dir_ = -1;  // the directory of the name (the thread's kept one)
  bool dirAppendOnly_ = false;
  bool dirUnnamed_ = false;  // unnamed files are made in it
  std::string leaf_;
  bool existed_ = false;  // a file had the name when looked at
  int fd_ = -1;
  mode_t mode_ = 0;
  std::string temp_;  // the hidden name while the file has one
};

// The process's file creation mask, read once before threads start.
mode_t ProcessUmask();

// Removes from the directory dirFd what killed runs of PKUNZIP left there:
// regular files of ours under our hidden name that no running PKUNZIP
// holds. Returns how many were removed.
int RemoveExtractLeftovers(int dirFd);

}  // namespace archive
