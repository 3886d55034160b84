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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// A directory read ahead: its names, sorted, and the status of each.
struct DirLoad {
  int openError = 0;  // errno of opening it, 0 when it was read
  bool haveSelf = false;
  dev_t dev = 0;  // the directory's own device and inode, when haveSelf
  ino_t ino = 0;
  DirNames names;
  std::vector<EntryStatus> status;  // one an entry, in the order of names
};

// What to read of a directory.
struct DirRequest {
  explicit DirRequest(std::string dir = {}) : host(std::move(dir)) {}
  std::string host;
  bool follow = false;  // the status through links only (stat, not lstat)
  // The names taken (all when empty), and their order (bytewise when null).
  std::function<bool(std::string_view)> keep;
  bool (*less)(std::string_view, std::string_view) = nullptr;
};

// Reads directories ahead of the walk on a few threads of its own: each
// asked for is opened, its names read and sorted and their status read,
// the entries of a big one shared out among the threads. The caller takes
// each when it comes to it, reading it itself if no thread has begun. What
// has been read and not taken is held within a budget of entries.
class DirLoader {
 public:
  using Ticket = std::size_t;
  DirLoader();
  ~DirLoader();
  DirLoader(const DirLoader&) = delete;
  DirLoader& operator=(const DirLoader&) = delete;
  // Queues a directory; first puts it before every directory queued (the
  // walk needs a directory's subdirectories before its later siblings).
  Ticket Ask(DirRequest request, bool first = false);
  // The directory read, once it is; after Ctrl-C or SIGTERM the entries
  // not read have error EINTR.
  std::unique_ptr<DirLoad> Take(Ticket t);
  // Reads a directory on the calling thread (the threads share its
  // entries' status): keep and less are called only there.
  std::unique_ptr<DirLoad> Read(DirRequest request);
  // Forgets a directory asked for that is not to be taken.
  void Drop(Ticket t);
  // Ends the threads and forgets every directory not taken.
  void Stop();

 private:
  struct Slot;
  struct Task {
    Ticket ticket = 0;
    std::size_t from = 0, count = 0;  // a share of its entries; count 0: the whole load
  };
  void Start();  // with mu_ locked, on the caller's thread
  void Work();
  Slot* Find(Ticket t);
  bool Runnable(const Task& task);
  // Each is called and returns with mu_ locked.
  void Run(std::unique_lock<std::mutex>& lock, Task task);
  void Load(std::unique_lock<std::mutex>& lock, Ticket t, Slot& slot);
  void Finish(Ticket t, Slot& slot);
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable work_, done_;
  std::deque<Task> queue_;
  std::map<Ticket, std::unique_ptr<Slot>> slots_;
  Ticket next_ = 0;
  std::size_t held_ = 0;  // entries read and not taken
  bool quit_ = false;
  bool started_ = false;  // the threads began
};

}  // namespace archive
