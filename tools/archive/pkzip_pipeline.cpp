// Block-parallel deflate ahead of the archive writer, within a fixed budget.
#include "tools/archive/pkzip_pipeline.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/posix.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/deflate_part.h"
#include "tools/archive/progress.h"

namespace archive {

namespace {

// The block size, and the room a whole member's buffer leaves for a file
// that grew since it was listed.
constexpr std::size_t DefaultBlock = 1 << 20;
constexpr std::size_t Window = 32 << 10;
// A stored deflate block carries at most this many bytes.
constexpr std::size_t StoredMax = 65535;

int LibdeflateLevel(Level l) {
  return l == Level::Fast ? 1 : l == Level::Normal ? 6 : 9;
}
// The level of the blocks of a larger member: where zlib primed each block
// with the one before, libdeflate compresses it on its own, and at levels
// 6 and 9 that came out larger than zlib's on source text (by 1.2% and
// 0.4%); levels 8 and 10 (near-optimal parsing) are smaller than zlib's 6
// and 9 on text, binaries and mixed data (bench/README-archive.md).
int BlockLevel(Level l) {
  return l == Level::Fast ? 1 : l == Level::Normal ? 8 : 10;
}

// The block size for this run; *forced when BKD_PKZIP_BLOCK set it, which
// also sends every member through blocks.
std::size_t BlockSize(bool* forced) {
  *forced = false;
  const char* v = std::getenv("BKD_PKZIP_BLOCK");
  if (!v || !*v) return DefaultBlock;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  if (*end != '\0' || n == 0 || n > (64ULL << 20)) return DefaultBlock;
  *forced = true;
  return static_cast<std::size_t>(n);
}

// The bytes a block takes as stored deflate blocks.
std::size_t StoredSize(std::size_t len) {
  return len + 5 * std::max<std::size_t>(1, (len + StoredMax - 1) / StoredMax);
}

// Writes len bytes as stored deflate blocks at out (room for StoredSize);
// the last of them ends the stream when final. Returns the bytes written.
std::size_t WriteStored(const unsigned char* data, std::size_t len, bool final,
                        unsigned char* out) {
  std::size_t pos = 0, at = 0;
  do {
    std::size_t n = std::min(StoredMax, len - at);
    bool lastPiece = at + n == len;
    out[pos++] = (final && lastPiece) ? 1 : 0;
    out[pos++] = static_cast<unsigned char>(n);
    out[pos++] = static_cast<unsigned char>(n >> 8);
    out[pos++] = static_cast<unsigned char>(~n);
    out[pos++] = static_cast<unsigned char>(~n >> 8);
    std::memcpy(out + pos, data + at, n);
    pos += n;
    at += n;
  } while (at < len);
  return pos;
}

// Reads up to len bytes at offset; the count read (short only at the end of
// the file), or -1 with errno.
ssize_t ReadAt(int fd, unsigned char* to, std::size_t len, std::uint64_t offset) {
  std::size_t have = 0;
  while (have < len) {
    ssize_t n = ReadSomeAt(fd, to + have, len - have, static_cast<off_t>(offset + have));
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

}  // namespace

std::string AddItem::HostPath() const {
  std::string path(dir_, dirLen_);
  path.append(leaf_, leafLen_);
  return path;
}

AddItem& ItemList::Add(std::string_view hostPath, std::string_view name, std::string_view shown) {
  constexpr std::size_t Most = 0xFFFF;
  std::size_t slash = hostPath.find_last_of('/');
  std::string_view dir = slash == std::string_view::npos ? "" : hostPath.substr(0, slash + 1);
  std::string_view leaf = hostPath.substr(dir.size());
  name = name.substr(0, Most);
  shown = shown.substr(0, Most);
  dir = dir.substr(0, Most);
  leaf = leaf.substr(0, Most);
  AddItem item;
  std::string_view kept = Keep(name);
  item.name_ = kept.data();
  item.nameLen_ = static_cast<std::uint16_t>(kept.size());
  kept = shown == name ? kept : Keep(shown);
  item.shown_ = kept.data();
  item.shownLen_ = static_cast<std::uint16_t>(kept.size());
  if (dir != lastDir_) {
    lastDir_ = Keep(dir);
    lastDirChunk_ = &chunks_.back();
  }
  // The chunk of the directory's text lives as long as its last file.
  lastDirChunk_->lastItem = size();
  item.dir_ = lastDir_.data();
  item.dirLen_ = static_cast<std::uint16_t>(lastDir_.size());
  // The last part is most often the end of the member name.
  std::string_view nameEnd = item.Name().substr(item.nameLen_ - std::min(leaf.size(), name.size()));
  kept = nameEnd == leaf ? nameEnd : Keep(leaf);
  item.leaf_ = kept.data();
  item.leafLen_ = static_cast<std::uint16_t>(kept.size());
  items_.push_back(item);
  return items_.back();
}

void ItemList::Forget(std::size_t k) {
  while (!items_.empty() && base_ < k) {
    items_.pop_front();
    ++base_;
  }
  while (chunks_.size() > 1 && chunks_.front().lastItem < k) chunks_.pop_front();
}

void ItemList::Reorder(const std::vector<std::size_t>& order) {
  ItemList kept;
  for (std::size_t i : order) {
    const AddItem& a = (*this)[i];
    AddItem& b = kept.Add(a.HostPath(), a.Name(), a.Shown());
    b.size = a.size;
    b.mtime = a.mtime;
    b.dev = a.dev;
    b.ino = a.ino;
    b.mode = a.mode;
    b.replacing = a.replacing;
  }
  *this = std::move(kept);
}

// A copy of the text in the chunks (a text never spans two), for the item
// about to be added.
std::string_view ItemList::Keep(std::string_view text) {
  constexpr std::size_t ChunkSize = 1 << 20;
  if (chunks_.empty() || used_ + text.size() > ChunkSize) {
    chunks_.push_back(
        Chunk{std::unique_ptr<char[]>(new char[std::max(ChunkSize, text.size())]), 0});
    used_ = 0;
  }
  chunks_.back().lastItem = size();
  char* at = chunks_.back().bytes.get() + used_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

// A piece while it is made and until the writer lets it go.
struct Unit : Piece {
  const AddItem* source = nullptr;
  std::uint64_t offset = 0;
  std::size_t length = 0;  // bytes of the block (whole: what the buffer takes)
  bool done = false;
  // Its compressed bytes: a block's in a block buffer that goes back to
  // the pool once written; the small members of a worker's run share one
  // buffer, held by the last of them.
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t runAt = 0;  // a small member: where its bytes are in its run
  std::size_t cost = 0;   // bytes held against the budget
};

// What a worker keeps from piece to piece: its read and deflate buffers,
// its compressors, and the directory it last opened a file in.
struct Worker {
  ~Worker();
  std::unique_ptr<unsigned char[]> in, out;
  std::size_t inSize = 0, outSize = 0;
  libdeflate_compressor* whole = nullptr;
  bkd_part_compressor* part = nullptr;
  std::string dir;
  int dirFd = -1;
  std::vector<Unit*> batch;
  std::vector<unsigned char> run;  // the bytes of the small members of the batch
};

Worker::~Worker() {
  if (part) bkd_part_free_compressor(part);
  if (whole) libdeflate_free_compressor(whole);
  if (dirFd >= 0) close(dirFd);
}

class Pipeline {
 public:
  Pipeline(ItemList& items, Level level, bool keepItems);
  ~Pipeline();
  const Piece* Next();
  void Release();
  void MemberStarted(std::size_t item, std::uint64_t done);
  void BytesDone(std::uint64_t bytes) { progress_.Advance(bytes); }
  void MemberDone(std::size_t item, bool stored, std::uint64_t raw, std::uint64_t comp, bool grew);
  void End() { progress_.Finish(); }
  bool Warned() const { return warned_; }

 private:
  void Work();
  bool Take(std::vector<Unit*>* batch);
  std::size_t CostOf(const AddItem& item, std::size_t length) const;
  Unit* Enter(std::size_t cost);
  void MakeNext(Unit* u);
  void Seal(const std::vector<Unit*>& batch, Worker& w);
  void Finish(const std::vector<Unit*>& batch);
  void Process(Unit& u, Worker& w);
  int OpenSource(const AddItem& item, Worker& w);
  bool CompressWhole(Unit& u, Worker& w, int fd);
  bool CompressBlock(Unit& u, Worker& w, int fd);
  bool Flush();
  std::size_t LengthOf(const AddItem& item, std::uint64_t offset) const;
  bool Whole(const AddItem& item) const { return !forced_ && item.size <= block_; }
  std::string Line(const AddItem& item) const;

  ItemList& items_;
  Level level_;
  bool keepItems_;
  std::size_t block_;
  std::size_t blockOut_ = 0;  // a block buffer's size
  bool forced_ = false;
  std::uint64_t budget_ = 0;  // bytes the pieces in flight may hold
  std::uint64_t held_ = 0;
  // The pieces being made or made, in order; the front is the writer's.
  std::deque<Unit> flight_;
  std::vector<std::unique_ptr<unsigned char[]>> pool_;  // block buffers written out
  std::size_t nextItem_ = 0;                            // the next piece to make
  std::uint64_t nextOffset_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable slotFreed_;  // workers wait here for room in the budget
  std::condition_variable unitDone_;   // the writer waits here for a piece
  // Who waits: workers wake again only once the budget has room for a
  // whole block, and the writer only for the piece it waits for, so that
  // many small members do not cost a wake-up each.
  bool full_ = false;  // the budget was found full: workers wait for a block's room
  bool writerWaiting_ = false;
  bool stopping_ = false;
  bool warned_ = false;
  // The writer's side: the made pieces at the front it took in one go, the
  // next of them, and how many of them it let go (given back in one go).
  std::vector<Unit*> ready_;
  std::size_t readyAt_ = 0, released_ = 0;
  std::size_t members_ = 0, membersDone_ = 0;
  Progress progress_;
};

namespace {

// Small members go to a worker in runs of up to this many, and this many
// bytes, so that the lock is taken once a run, not once a member.
constexpr std::size_t RunMembers = 64;
constexpr std::size_t RunBytes = 256 << 10;
// The writer takes up to this many made pieces at a time, and gives back
// up to this many written ones at a time (a block at once).
constexpr std::size_t ReadyMost = 256;
constexpr std::size_t ReleaseRun = 64;

// Makes room for n bytes in a worker's buffer (kept from piece to piece).
unsigned char* Room(std::unique_ptr<unsigned char[]>& buf, std::size_t& size, std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  if (size < n) {
    buf.reset(new unsigned char[n]);
    size = n;
  }
  return buf.get();
}

}  // namespace

Pipeline::Pipeline(ItemList& items, Level level, bool keepItems)
    : items_(items), level_(level), keepItems_(keepItems), progress_(OutputIsTerminal()) {
  block_ = BlockSize(&forced_);
  blockOut_ = StoredSize(block_) + 64;
  std::uint64_t totalBytes = 0, units = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    ++members_;
    totalBytes += items[i].size;
    units +=
        Whole(items[i]) ? 1 : std::max<std::uint64_t>(1, (items[i].size + block_ - 1) / block_);
  }
  progress_.Start(members_, totalBytes);
  if (units == 0) return;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  // The cores this process may run on (a CPU set or container may allow
  // fewer than the machine has).
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&cpus));
  n = static_cast<unsigned>(std::min<std::uint64_t>(n, units));
  // Room for four blocks a thread keeps every thread busy while the writer
  // takes the oldest (with two, 15 threads at level 1 stood idle about 7%
  // of the time and ran 5% slower); two more cover the one being written.
  // With the buffers each worker reads and deflates in besides, that stays
  // within 8 MiB a thread. Small members take little of it, so many of them
  // can be ahead.
  budget_ = (4 * static_cast<std::uint64_t>(n) + 2) * (blockOut_ + sizeof(Unit));
  // Buffers from 128 KiB up are mapped apart and given back when freed, so
  // the process holds no more than the pieces in flight (glibc would
  // otherwise raise that threshold and keep freed blocks in its arenas).
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  for (unsigned k = 0; k < n; ++k) workers_.emplace_back([this] { Work(); });
}

Pipeline::~Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  slotFreed_.notify_all();
  for (auto& t : workers_) t.join();
  progress_.Finish();
}

// The bytes of the piece at offset: a block, or for a whole member room to
// read a file that grew a little since it was listed (a file listed as
// empty may be one whose size is not known, as in /proc).
std::size_t Pipeline::LengthOf(const AddItem& item, std::uint64_t offset) const {
  if (!Whole(item))
    return static_cast<std::size_t>(std::min<std::uint64_t>(block_, item.size - offset));
  if (item.size == 0) return block_ + Window;
  return static_cast<std::size_t>(std::min<std::uint64_t>(item.size + Window, block_ + Window));
}

// What a piece holds against the budget until it is written: a block its
// block buffer, a whole member its bytes (stored when deflating does not
// shrink them, so never more than it read).
std::size_t Pipeline::CostOf(const AddItem& item, std::size_t length) const {
  return (Whole(item) ? length : blockOut_) + sizeof(Unit);
}

// Sets u up as the next piece to make and moves on. Called with the lock
// held, while pieces are left to make.
void Pipeline::MakeNext(Unit* u) {
  const AddItem& item = items_[nextItem_];
  u->item = nextItem_;
  u->source = &item;
  u->whole = Whole(item);
  u->length = LengthOf(item, nextOffset_);
  if (u->whole) {
    u->last = true;
  } else {
    u->offset = nextOffset_;
    nextOffset_ += u->length;
    u->last = nextOffset_ >= item.size;
  }
  if (u->last) {
    nextOffset_ = 0;
    ++nextItem_;
  }
}

// The next piece in flight, its cost held; a block gets a block buffer.
// Called with the lock held.
Unit* Pipeline::Enter(std::size_t cost) {
  flight_.emplace_back();
  Unit* u = &flight_.back();
  MakeNext(u);
  u->cost = cost;
  held_ += cost;
  if (!u->whole) {
    if (pool_.empty()) {
      u->bytes.reset(new unsigned char[blockOut_]);
    } else {
      u->bytes = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  return u;
}

// The next pieces for a worker, once the budget has room for them: a
// block, or a run of small members; false when there is no more work.
bool Pipeline::Take(std::vector<Unit*>* batch) {
  batch->clear();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (stopping_ || Interrupted.load() || nextItem_ >= items_.size()) return false;
    const AddItem& item = items_[nextItem_];
    std::size_t cost = CostOf(item, LengthOf(item, nextOffset_));
    if (held_ == 0 || (!full_ && held_ + cost <= budget_)) {
      Unit* u = Enter(cost);
      batch->push_back(u);
      if (!u->whole) return true;
      break;
    }
    full_ = true;
    slotFreed_.wait_for(lock, std::chrono::milliseconds(200));
  }
  std::size_t bytes = batch->back()->length;
  while (batch->size() < RunMembers && bytes < RunBytes && nextItem_ < items_.size()) {
    const AddItem& item = items_[nextItem_];
    if (!Whole(item)) break;
    std::size_t cost = CostOf(item, LengthOf(item, 0));
    if (held_ + cost > budget_) break;
    batch->push_back(Enter(cost));
    bytes += batch->back()->length;
  }
  return true;
}

// A worker: takes the next pieces in member order as soon as there is room.
void Pipeline::Work() {
  pthread_setname_np(pthread_self(), "pkzip-deflate");
  Worker w;
  while (Take(&w.batch)) {
    for (Unit* u : w.batch) Process(*u, w);
    Seal(w.batch, w);
    Finish(w.batch);
  }
}

// Marks a worker's pieces made, each holding only its bytes, and wakes the
// writer when it waits for one of them.
void Pipeline::Finish(const std::vector<Unit*>& batch) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Unit* u : batch) {
      std::size_t kept = (u->failed ? 0 : u->whole ? u->size : blockOut_) + sizeof(Unit);
      held_ = held_ - u->cost + kept;
      u->cost = kept;
      u->done = true;
    }
    wake = writerWaiting_ && flight_.front().done;
  }
  if (wake) unitDone_.notify_one();
}

// The file of an item, opened through the directory the worker last
// opened one in when it is the same (one lookup of the name, not of the
// whole path).
int Pipeline::OpenSource(const AddItem& item, Worker& w) {
  std::string_view dir = item.Dir();
  if (dir.empty()) return open(std::string(item.Leaf()).c_str(), O_RDONLY | O_CLOEXEC);
  if (w.dirFd < 0 || dir != w.dir) {
    if (w.dirFd >= 0) close(w.dirFd);
    w.dir.assign(dir);
    w.dirFd = open(w.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (w.dirFd < 0) w.dir.clear();
  }
  if (w.dirFd < 0) return open(item.HostPath().c_str(), O_RDONLY | O_CLOEXEC);
  return openat(w.dirFd, std::string(item.Leaf()).c_str(), O_RDONLY | O_CLOEXEC);
}

// Reads and compresses one piece.
void Pipeline::Process(Unit& u, Worker& w) {
  int fd = OpenSource(*u.source, w);
  if (fd < 0) {
    u.failed = true;
    u.failure = std::strerror(errno);
    return;
  }
  bool ok = u.whole ? CompressWhole(u, w, fd) : CompressBlock(u, w, fd);
  close(fd);
  if (!ok) u.failed = true;
  if (u.failed) u.bytes.reset();
}

// A whole member: read to its end (up to the buffer), deflated by
// libdeflate, kept raw when deflating does not make it smaller; its bytes
// are added to the worker's run.
bool Pipeline::CompressWhole(Unit& u, Worker& w, int fd) {
  unsigned char* in = Room(w.in, w.inSize, u.length);
  // A first read that stops at the listed size has met the end of the
  // file; only a file of another size is read on to its end.
  ssize_t got = ReadSomeAt(fd, in, u.length, 0);
  if (got >= 0 && static_cast<std::uint64_t>(got) != u.source->size &&
      static_cast<std::size_t>(got) < u.length) {
    ssize_t more = ReadAt(fd, in + got, u.length - static_cast<std::size_t>(got),
                          static_cast<std::uint64_t>(got));
    got = more < 0 ? -1 : got + more;
  }
  if (got < 0) {
    u.failure = std::strerror(errno);
    return false;
  }
  std::size_t n = static_cast<std::size_t>(got);
  if (n == u.length) {
    unsigned char probe;
    u.grew = ReadSomeAt(fd, &probe, 1, static_cast<off_t>(n)) == 1;
  }
  u.rawSize = n;
  u.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, in, n));
  u.stored = true;
  const unsigned char* result = in;
  std::size_t size = n;
  if (n > 0 && !w.whole) w.whole = libdeflate_alloc_compressor(LibdeflateLevel(level_));
  if (n > 0 && w.whole) {
    unsigned char* out =
        Room(w.out, w.outSize, libdeflate_deflate_compress_bound(nullptr, u.length));
    std::size_t m = libdeflate_deflate_compress(w.whole, in, n, out, w.outSize);
    if (m > 0 && m < n) {
      u.stored = false;
      result = out;
      size = m;
    }
  }
  // Into the worker's run; the run's members get one buffer at its end.
  u.runAt = w.run.size();
  w.run.insert(w.run.end(), result, result + size);
  u.size = size;
  return true;
}

// Gives the small members of a worker's run one buffer of their bytes,
// owned by the last of them: the writer lets the members go in order, so
// the others are gone before it.
void Pipeline::Seal(const std::vector<Unit*>& batch, Worker& w) {
  if (w.run.empty()) return;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[w.run.size()]);
  std::memcpy(bytes.get(), w.run.data(), w.run.size());
  for (Unit* u : batch)
    if (u->whole && !u->failed) u->data = bytes.get() + u->runAt;
  batch.back()->bytes = std::move(bytes);
  w.run.clear();
}

// One block of a larger member: read, deflated by libdeflate on its own
// (no block is primed with the one before: libdeflate has no preset
// dictionary) as a part of the member's stream, ended on a byte boundary
// (or the end of the stream for the last block); stored blocks when that
// is not smaller. The result goes into the piece's block buffer.
bool Pipeline::CompressBlock(Unit& u, Worker& w, int fd) {
  unsigned char* raw = Room(w.in, w.inSize, u.length);
  errno = 0;  // stays 0 when the file ends first
  if (!ReadAllAt(fd, raw, u.length, static_cast<off_t>(u.offset))) {
    u.failure = errno ? std::strerror(errno) : "the file became shorter while it was read";
    return false;
  }
  if (u.last) {
    unsigned char probe;
    u.grew = ReadSomeAt(fd, &probe, 1, static_cast<off_t>(u.offset + u.length)) == 1;
  }
  u.rawSize = u.length;
  u.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw, u.length));
  if (!w.part) w.part = bkd_part_alloc_compressor(BlockLevel(level_));
  unsigned char* out = u.bytes.get();
  std::size_t made =
      w.part ? bkd_part_deflate_compress(w.part, raw, u.length, out, blockOut_, u.last ? 1 : 0) : 0;
  u.data = out;
  if (made > 0 && made < StoredSize(u.length)) {
    u.size = made;
    return true;
  }
  u.stored = true;
  u.size = WriteStored(raw, u.length, u.last, out);
  return true;
}

// Gives the pieces the writer let go back: their room in the budget, and
// the block buffers to the pool. True when workers wait for room and now
// have a block's. Called with the lock held.
bool Pipeline::Flush() {
  for (; released_ > 0; --released_) {
    Unit& u = flight_.front();
    held_ -= u.cost;
    if (!u.whole && u.bytes) pool_.push_back(std::move(u.bytes));
    flight_.pop_front();
  }
  if (!full_ || held_ + blockOut_ + sizeof(Unit) > budget_) return false;
  full_ = false;
  return true;
}

// Waits until the writer's next piece is made; null at the end or after
// Ctrl-C. The made pieces at the front are taken in one go.
const Piece* Pipeline::Next() {
  if (Interrupted.load()) return nullptr;
  if (readyAt_ < ready_.size()) return ready_[readyAt_];
  bool wakeWorkers = false;
  const Piece* next = nullptr;
  {
    std::unique_lock<std::mutex> lock(mu_);
    wakeWorkers = Flush();
    ready_.clear();
    readyAt_ = 0;
    for (;;) {
      if (Interrupted.load()) break;
      for (auto it = flight_.begin(); it != flight_.end() && it->done && ready_.size() < ReadyMost;
           ++it)
        ready_.push_back(&*it);
      if (!ready_.empty()) {
        next = ready_.front();
        break;
      }
      if (flight_.empty() && (nextItem_ >= items_.size() || workers_.empty())) break;
      if (wakeWorkers) {
        wakeWorkers = false;
        slotFreed_.notify_all();
      }
      writerWaiting_ = true;
      unitDone_.wait_for(lock, std::chrono::milliseconds(200));
      writerWaiting_ = false;
    }
  }
  if (wakeWorkers) slotFreed_.notify_all();
  return next;
}

// Lets the written piece go; its room goes back to the workers with the
// next ones, a block's at once.
void Pipeline::Release() {
  const Unit* u = ready_[readyAt_++];
  ++released_;
  if (u->whole && released_ < ReleaseRun) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    wake = Flush();
  }
  if (wake) slotFreed_.notify_all();
}

std::string Pipeline::Line(const AddItem& item) const {
  return std::string(item.replacing ? "Updating: " : "  Adding: ") +
         DisplayName(std::string(item.Name()));
}

// The running percentage of a member cut into blocks, in place.
void Pipeline::MemberStarted(std::size_t i, std::uint64_t done) {
  const AddItem& item = items_[i];
  if (item.size == 0) return;
  int pct = static_cast<int>(static_cast<long double>(done) * 100.0L /
                             static_cast<long double>(item.size));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d%%", std::min(pct, 100));
  progress_.SetCurrent(Line(item) + "  Deflating " + buf);
}

// The line of a finished member.
void Pipeline::MemberDone(std::size_t i, bool stored, std::uint64_t raw, std::uint64_t comp,
                          bool grew) {
  AddItem& item = items_[i];
  int ratio = 0;
  if (raw > 0 && comp < raw)
    ratio = static_cast<int>(static_cast<long double>(raw - comp) * 100.0L /
                             static_cast<long double>(raw));
  progress_.MemberDone(Line(item) + (stored ? "  Storing (" : "  Deflating (") +
                       std::to_string(ratio) + "%), done.");
  item.written = true;
  if (grew) {
    progress_.Clear();
    Complain(DisplayName(std::string(item.Name())) + " grew while it was read - its first " +
             std::to_string(raw) + " bytes were archived");
    warned_ = true;
  }
  if (++membersDone_ == members_) progress_.Finish();
  // The items written are let go a run at a time.
  if (!keepItems_ && ((i + 1) % ReleaseRun == 0 || membersDone_ == members_)) {
    std::lock_guard<std::mutex> lock(mu_);
    items_.Forget(i + 1);
  }
}

static void DeletePipeline(Pipeline* p) {
  delete p;
}

PipelinePtr StartPipeline(ItemList& items, Level level, bool keepItems) {
  return PipelinePtr(new Pipeline(items, level, keepItems), DeletePipeline);
}
const Piece* NextPiece(Pipeline& p) {
  return p.Next();
}
void ReleasePiece(Pipeline& p) {
  p.Release();
}
void ShowMemberStarted(Pipeline& p, std::size_t item, std::uint64_t done) {
  p.MemberStarted(item, done);
}
void ShowBytesDone(Pipeline& p, std::uint64_t bytes) {
  p.BytesDone(bytes);
}
void ShowMemberDone(Pipeline& p, std::size_t item, bool stored, std::uint64_t raw,
                    std::uint64_t comp, bool grew) {
  p.MemberDone(item, stored, raw, comp, grew);
}
void EndProgress(Pipeline& p) {
  p.End();
}
bool PipelineWarned(Pipeline& p) {
  return p.Warned();
}

}  // namespace archive
