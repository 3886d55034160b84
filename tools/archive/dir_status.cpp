#include "tools/archive/dir_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/archive/archive_common.h"
#include "tools/archive/work_pool.h"

namespace archive {

namespace {

// Below this many entries a directory is read on the calling thread: waking
// the threads costs more than the calls.
constexpr std::size_t ManyEntries = 64;
// Entries a thread claims at a time.
constexpr std::size_t Share = 16;
// The most threads reading: the calls scale no further on one disk's
// directory cache.
constexpr unsigned MostThreads = 8;

FileFacts FactsOf(const struct stat& st) {
  return FileFacts{st.st_mode, st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                   st.st_mtime};
}

}  // namespace

void ReadEntryStatus(int dirFd, const char* name, bool follow, EntryStatus* s) {
  *s = EntryStatus();
  struct stat st;
  if (fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    s->error = errno;
    return;
  }
  s->file = FactsOf(st);
  if (!follow && S_ISLNK(st.st_mode)) {
    s->link = true;
    if (fstatat(dirFd, name, &st, 0) != 0) {
      s->linkError = errno;
      return;
    }
    s->file = FactsOf(st);
  }
  // access()'s rule: the real user and group decide, as the reading will.
  if (S_ISREG(s->file.mode) && faccessat(dirFd, name, R_OK, 0) != 0) s->readError = errno;
}

void DirNames::Clear() {
  text_.clear();
  ends_.clear();
  views_.clear();
}

void DirNames::Add(std::string_view name) {
  text_.append(name);
  ends_.push_back(text_.size());
  text_.push_back('\0');
}

void DirNames::Finish() {
  views_.clear();
  views_.reserve(ends_.size());
  std::size_t start = 0;
  for (std::size_t end : ends_) {
    views_.emplace_back(text_.data() + start, end - start);
    start = end + 1;
  }
}

void DirNames::Sort() {
  std::sort(views_.begin(), views_.end());
}

void DirNames::Sort(bool (*less)(std::string_view, std::string_view)) {
  std::sort(views_.begin(), views_.end(), less);
}

void ReadDirNames(int fd, DirNames* names, const std::function<bool(std::string_view)>& keep) {
  names->Clear();
  alignas(struct dirent64) char buf[32768];
  while (!Interrupted.load()) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (!keep || keep(name)) names->Add(name);
    }
  }
  names->Finish();
}

StatusReader::~StatusReader() {
  Stop();
}

void StatusReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  quit_ = false;
}

void StatusReader::Start() {
  unsigned n = std::min(UsableCores(), MostThreads);
  // The calling thread reads too.
  for (unsigned i = 1; i < n; ++i)
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "pkzip-walk");
      Work();
    });
}

void StatusReader::RunShare() {
  int fd = fd_;
  for (;;) {
    std::size_t k = next_.fetch_add(Share);
    if (k >= count_) return;
    std::size_t end = std::min(count_, k + Share);
    for (; k < end; ++k) {
      if (Interrupted.load()) {
        out_[k] = EntryStatus();
        out_[k].error = EINTR;
        continue;
      }
      ReadEntryStatus(fd, names_->CStr(from_ + k), follow_, &out_[k]);
    }
  }
}

void StatusReader::Work() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    start_.wait(lock, [&] { return quit_ || round_ != seen; });
    if (quit_) return;
    seen = round_;
    lock.unlock();
    RunShare();
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void StatusReader::Read(int dirFd, const DirNames& names, std::size_t from, std::size_t count,
                        bool follow, EntryStatus* out) {
  fd_ = dirFd;
  names_ = &names;
  from_ = from;
  count_ = count;
  follow_ = follow;
  out_ = out;
  next_.store(0);
  if (count < ManyEntries) {
    RunShare();
    return;
  }
  if (threads_.empty()) Start();
  {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ = static_cast<unsigned>(threads_.size());
    ++round_;
  }
  start_.notify_all();
  RunShare();
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace archive
