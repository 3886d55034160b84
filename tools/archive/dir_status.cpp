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
constexpr std::size_t Share = 32;
// The most entries read ahead and not taken yet (a few MB).
constexpr std::size_t Budget = std::size_t{1} << 16;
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

struct DirLoader::Slot {
  DirRequest request;
  enum State { Queued, Running, Done } state = Queued;
  std::unique_ptr<DirLoad> load;
  int fd = -1;             // open while its entries are shared out
  std::size_t shares = 0;  // shares not done yet
  bool dropped = false;    // to be forgotten once read
};

DirLoader::DirLoader() = default;

DirLoader::~DirLoader() {
  Stop();
}

void DirLoader::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  started_ = false;
  for (auto& [ticket, slot] : slots_)
    if (slot->fd >= 0) close(slot->fd);
  queue_.clear();
  slots_.clear();
  held_ = 0;
  quit_ = false;
}

void DirLoader::Start() {
  if (started_) return;
  started_ = true;
  unsigned n = std::min(UsableCores(), MostThreads);
  // The calling thread reads too, while it waits.
  for (unsigned i = 1; i < n; ++i)
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "pkzip-walk");
      Work();
    });
}

DirLoader::Ticket DirLoader::Ask(DirRequest request, bool first) {
  std::lock_guard<std::mutex> lock(mu_);
  Ticket t = next_++;
  auto slot = std::make_unique<Slot>();
  slot->request = std::move(request);
  slots_[t] = std::move(slot);
  if (first)
    queue_.push_front(Task{t});
  else
    queue_.push_back(Task{t});
  work_.notify_one();
  return t;
}

DirLoader::Slot* DirLoader::Find(Ticket t) {
  auto found = slots_.find(t);
  return found == slots_.end() ? nullptr : found->second.get();
}

bool DirLoader::Runnable(const Task& task) {
  if (task.count > 0) return true;
  Slot* slot = Find(task.ticket);
  // A directory taken or forgotten meanwhile leaves its task behind.
  return !slot || slot->state != Slot::Queued || held_ < Budget;
}

void DirLoader::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    auto task = queue_.end();
    work_.wait(lock, [&] {
      task = std::find_if(queue_.begin(), queue_.end(), [&](const Task& k) { return Runnable(k); });
      return quit_ || task != queue_.end();
    });
    if (quit_) return;
    Task k = *task;
    queue_.erase(task);
    Run(lock, k);
  }
}

void DirLoader::Run(std::unique_lock<std::mutex>& lock, Task task) {
  Slot* slot = Find(task.ticket);
  if (!slot) return;
  if (task.count == 0) {
    if (slot->state == Slot::Queued) Load(lock, task.ticket, *slot);
    return;
  }
  DirLoad& d = *slot->load;
  int fd = slot->fd;
  bool follow = slot->request.follow;
  lock.unlock();
  for (std::size_t k = task.from; k < task.from + task.count; ++k) {
    if (Interrupted.load()) {
      d.status[k] = EntryStatus();
      d.status[k].error = EINTR;
    } else {
      ReadEntryStatus(fd, d.names.CStr(k), follow, &d.status[k]);
    }
  }
  lock.lock();
  if (--slot->shares == 0) Finish(task.ticket, *slot);
}

void DirLoader::Load(std::unique_lock<std::mutex>& lock, Ticket t, Slot& slot) {
  slot.state = Slot::Running;
  const DirRequest& r = slot.request;
  lock.unlock();
  auto d = std::make_unique<DirLoad>();
  int fd = open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    d->openError = errno;
  } else {
    struct stat self;
    if (fstat(fd, &self) == 0) {
      d->haveSelf = true;
      d->dev = self.st_dev;
      d->ino = self.st_ino;
    }
    ReadDirNames(fd, &d->names, r.keep);
    if (r.less)
      d->names.Sort(r.less);
    else
      d->names.Sort();
    d->status.resize(d->names.size());
  }
  std::size_t n = d->names.size();
  if (n < ManyEntries) {
    for (std::size_t k = 0; k < n; ++k)
      ReadEntryStatus(fd, d->names.CStr(k), r.follow, &d->status[k]);
    if (fd >= 0) close(fd);
    lock.lock();
    slot.load = std::move(d);
    Finish(t, slot);
    return;
  }
  lock.lock();
  Start();
  // The shares go first in the queue, the first first: the threads finish
  // this directory before they begin another.
  slot.load = std::move(d);
  slot.fd = fd;
  slot.shares = (n + Share - 1) / Share;
  for (std::size_t i = slot.shares; i-- > 0;)
    queue_.push_front(Task{t, i * Share, std::min(Share, n - i * Share)});
  work_.notify_all();
  done_.notify_all();  // a caller waiting for it helps
}

void DirLoader::Finish(Ticket t, Slot& slot) {
  if (slot.fd >= 0) close(slot.fd);
  slot.fd = -1;
  if (slot.dropped) {
    slots_.erase(t);
    return;
  }
  slot.state = Slot::Done;
  held_ += slot.load->names.size();
  done_.notify_all();
}

std::unique_ptr<DirLoad> DirLoader::Take(Ticket t) {
  std::unique_lock<std::mutex> lock(mu_);
  Slot* slot = Find(t);
  if (!slot) {  // forgotten: never read
    auto none = std::make_unique<DirLoad>();
    none->openError = EIO;
    return none;
  }
  // The threads begin with the first directory walked (not for a file, nor
  // for a wildcard over a few names).
  if (!slot->request.follow) Start();
  if (slot->state == Slot::Queued) Load(lock, t, *slot);
  while (slot->state != Slot::Done) {
    // Helps with this directory's shares while there are any, else waits.
    auto share = std::find_if(queue_.begin(), queue_.end(),
                              [&](const Task& k) { return k.ticket == t && k.count > 0; });
    if (share == queue_.end()) {
      done_.wait(lock);
      continue;
    }
    Task k = *share;
    queue_.erase(share);
    Run(lock, k);
  }
  std::unique_ptr<DirLoad> load = std::move(slot->load);
  held_ -= load->names.size();
  slots_.erase(t);
  lock.unlock();
  work_.notify_all();
  return load;
}

std::unique_ptr<DirLoad> DirLoader::Read(DirRequest request) {
  Ticket t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t = next_++;
    auto slot = std::make_unique<Slot>();
    slot->request = std::move(request);
    slots_[t] = std::move(slot);
  }
  return Take(t);
}

void DirLoader::Drop(Ticket t) {
  std::lock_guard<std::mutex> lock(mu_);
  Slot* slot = Find(t);
  if (!slot) return;
  if (slot->state == Slot::Running) {
    slot->dropped = true;
    return;
  }
  if (slot->state == Slot::Done) held_ -= slot->load->names.size();
  slots_.erase(t);
}

}  // namespace archive
