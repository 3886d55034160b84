// The entries of a directory as PKZIP's walk sees them: their names, read
// once, and what lstat, stat (through a link) and access(R_OK) say of
// each. Every call is made relative to the directory's descriptor, so each
// looks up one name, not a whole path; a directory of many entries has
// them read on several threads, each entry's answer kept in its own place
// for the caller to take in its order.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace archive {

// What the walk keeps of a file's status.
struct FileFacts {
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
};

// One entry's answers. error is the errno of the status of the entry
// itself (0 when read). A link that is not followed (link set) has its
// target's status in file, or linkError. readError is access(R_OK)'s errno
// for a regular file, through a link (0 when it can be read, or when the
// file is not a regular one).
struct EntryStatus {
  FileFacts file;
  int error = 0;
  bool link = false;
  int linkError = 0;
  int readError = 0;
};

// Reads the status of one name relative to dirFd (AT_FDCWD for a path):
// with follow, stat's alone; else lstat's, and a link's target besides.
void ReadEntryStatus(int dirFd, const char* name, bool follow, EntryStatus* s);

// A directory's names (without "." and ".."), in one buffer, each ended
// by a NUL.
class DirNames {
 public:
  std::size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  std::string_view operator[](std::size_t i) const { return views_[i]; }
  const char* CStr(std::size_t i) const { return views_[i].data(); }
  void Clear();
  void Add(std::string_view name);
  // Makes the names added visible (after the last Add).
  void Finish();
  // Sorts the names bytewise, or by less.
  void Sort();
  void Sort(bool (*less)(std::string_view, std::string_view));

 private:
  std::string text_;
  std::vector<std::size_t> ends_;  // where each name ends in text_
  std::vector<std::string_view> views_;
};

// Reads the names of the open directory fd, those that keep accepts (all
// when it is empty), in the order the directory gives them; stops early
// after Ctrl-C or SIGTERM. A read that fails ends the list.
void ReadDirNames(int fd, DirNames* names, const std::function<bool(std::string_view)>& keep = {});

// Reads the status of many entries of one directory at a time, on a few
// threads of its own (started when a directory first has many entries,
// ended with the reader).
class StatusReader {
 public:
  StatusReader() = default;
  ~StatusReader();
  StatusReader(const StatusReader&) = delete;
  StatusReader& operator=(const StatusReader&) = delete;
  // The status of names from .. from + count - 1 into out[0 .. count-1].
  // After Ctrl-C or SIGTERM the entries not read yet have error EINTR.
  void Read(int dirFd, const DirNames& names, std::size_t from, std::size_t count, bool follow,
            EntryStatus* out);
  // Ends the threads (a later Read starts them again).
  void Stop();

 private:
  void Start();
  void Work();
  void RunShare();
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  std::uint64_t round_ = 0;  // one a Read handed to the threads
  unsigned busy_ = 0;        // threads still in the current round
  bool quit_ = false;
  // The current round.
  int fd_ = -1;
  const DirNames* names_ = nullptr;
  std::size_t from_ = 0, count_ = 0;
  bool follow_ = false;
  EntryStatus* out_ = nullptr;
  std::atomic_size_t next_{0};
};

}  // namespace archive
