// Block-parallel deflate ahead of libzip, in a fixed set of buffers.
#include "tools/archive/pkzip_pipeline.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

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
#include "tools/archive/progress.h"

namespace archive {

namespace {

// The block size, and the window each block is primed with.
constexpr std::size_t DefaultBlock = 1 << 20;
constexpr std::size_t Window = 32 << 10;
// A stored deflate block carries at most this many bytes.
constexpr std::size_t StoredMax = 65535;

int LibdeflateLevel(Level l) {
  return l == Level::Fast ? 1 : l == Level::Normal ? 6 : 9;
}
int ZlibLevel(Level l) {
  return l == Level::Fast ? 1 : l == Level::Normal ? 6 : 9;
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

// The buffers a piece needs: a block with its window and its output, a
// whole member read and deflated.
std::size_t BlockCost(std::size_t len) {
  return Window + len + StoredSize(len) + 64;
}
std::size_t WholeCost(std::size_t len) {
  return len + libdeflate_deflate_compress_bound(nullptr, len);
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

// The buffers of a piece while it is in flight: the raw bytes (with the
// window before them) and the compressed ones.
struct Slot {
  std::unique_ptr<unsigned char[]> in, out;
  std::size_t inSize = 0, outSize = 0;
};

// A piece of work: a whole member, or one block of a larger member.
struct Unit {
  std::size_t job = 0;
  std::uint64_t offset = 0;
  std::size_t length = 0;  // bytes of the block (whole: what the buffer takes)
  bool last = true;        // the member's last block
  // Filled by the worker that took it.
  bool claimed = false;
  bool done = false;
  bool failed = false;
  std::string failure;
  Slot buffers;
  std::size_t cost = 0;                 // bytes of its buffers, held against the budget
  const unsigned char* data = nullptr;  // the bytes for libzip, inside its buffers
  std::size_t size = 0;
  bool stored = false;  // whole: the member is stored; block: stored blocks
  std::uint32_t crc = 0;
  std::uint64_t rawSize = 0;  // raw bytes it covers
  bool grew = false;          // the file was longer than listed
};

// A member while it is written.
struct Job {
  AddItem* item = nullptr;
  bool whole = false;
  std::size_t firstUnit = 0, endUnit = 0;
  zip_uint64_t index = 0;
  zip_error_t error;
  Pipeline* owner = nullptr;
  bool methodSet = false;
  // The writer's place.
  bool opened = false;
  bool complete = false;
  std::size_t unit = 0;
  std::size_t readPos = 0;
  std::uint32_t crc = 0;
  std::uint64_t inTotal = 0, outTotal = 0;
  bool grew = false;
};

class Pipeline {
 public:
  Pipeline(zip_t* za, std::vector<AddItem>& items, Level level);
  ~Pipeline();
  zip_source_t* Source(std::size_t i);
  void SetIndex(std::size_t i, zip_uint64_t index) { jobs_[i].index = index; }
  std::string Error() {
    std::lock_guard<std::mutex> lock(mu_);
    return firstError_;
  }
  bool Warned() const { return warned_; }
  zip_int64_t Callback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

 private:
  // Workers.
  void Work();
  void Process(Unit& u, Slot& s, libdeflate_compressor** whole, z_stream* zs, bool* zsOpen);
  std::size_t Keep(Unit& u);
  bool CompressWhole(Unit& u, Slot& s, int fd, libdeflate_compressor** c);
  bool CompressBlock(Unit& u, Slot& s, int fd, z_stream* zs, bool* zsOpen);
  // The writer's side, one function per libzip command.
  zip_int64_t Stat(Job& j, void* data, zip_uint64_t len);
  zip_int64_t Open(Job& j);
  zip_int64_t Read(Job& j, void* data, zip_uint64_t len);
  zip_int64_t Close(Job& j);
  Unit* WaitForUnit(std::size_t k);
  void ReleaseUnit(Unit& u);
  bool MarkStored(Job& j);
  zip_int64_t Fail(Job& j, int zipError, int sysError, const std::string& text);
  void ReportDone(Job& j, bool stored);
  void ShowCurrent(Job& j);

  zip_t* za_;
  Level level_;
  std::size_t block_;
  std::vector<Job> jobs_;
  std::vector<Unit> units_;
  std::uint64_t budget_ = 0;  // bytes the pieces in flight may hold
  std::uint64_t held_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable slotFreed_;  // workers wait here for room in the budget
  std::condition_variable unitDone_;   // the writer waits here for a piece
  std::size_t nextUnit_ = 0;
  bool stopping_ = false;
  std::string firstError_;
  bool warned_ = false;
  std::size_t membersDone_ = 0;
  Progress progress_;
};

Pipeline::Pipeline(zip_t* za, std::vector<AddItem>& items, Level level)
    : za_(za), level_(level), jobs_(items.size()), progress_(OutputIsTerminal()) {
  bool forced = false;
  block_ = BlockSize(&forced);
  std::uint64_t totalBytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Job& j = jobs_[i];
    j.item = &items[i];
    j.owner = this;
    zip_error_init(&j.error);
    j.whole = !forced && items[i].size <= block_;
    j.firstUnit = units_.size();
    totalBytes += items[i].size;
    if (j.whole) {
      // Room to read a file that grew a little since it was listed; a file
      // listed as empty may be one whose size is not known (/proc).
      Unit u;
      u.job = i;
      u.length = items[i].size == 0 ? block_ + Window
                                    : static_cast<std::size_t>(std::min<std::uint64_t>(
                                          items[i].size + Window, block_ + Window));
      units_.push_back(std::move(u));
    } else {
      std::uint64_t size = items[i].size;
      std::uint64_t off = 0;
      do {
        Unit u;
        u.job = i;
        u.offset = off;
        u.length = static_cast<std::size_t>(std::min<std::uint64_t>(block_, size - off));
        off += u.length;
        u.last = off == size;
        units_.push_back(std::move(u));
      } while (off < size);
    }
    j.endUnit = units_.size();
    j.unit = j.firstUnit;
  }
  progress_.Start(items.size(), totalBytes);
  if (units_.empty()) return;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  // The cores this process may run on (a CPU set or container may allow
  // fewer than the machine has).
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&cpus));
  n = static_cast<unsigned>(std::min<std::size_t>(n, units_.size()));
  // Room for two blocks a thread keeps every thread busy while the writer
  // takes the oldest; two more cover the one being written. Small members
  // take little of it, so many of them can be ahead.
  budget_ = (2 * static_cast<std::uint64_t>(n) + 2) * (BlockCost(block_) + Window);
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
  for (auto& j : jobs_) zip_error_fini(&j.error);
}

// A worker: takes the next piece in member order as soon as a buffer is free.
void Pipeline::Work() {
  pthread_setname_np(pthread_self(), "pkzip-deflate");
  libdeflate_compressor* whole = nullptr;
  z_stream zs{};
  bool zsOpen = false;
  for (;;) {
    Unit* u = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      for (;;) {
        if (stopping_ || Interrupted.load() || nextUnit_ >= units_.size()) break;
        Unit& next = units_[nextUnit_];
        std::size_t cost = jobs_[next.job].whole ? WholeCost(next.length) : BlockCost(next.length);
        if (held_ == 0 || held_ + cost <= budget_) {
          u = &units_[nextUnit_++];
          u->claimed = true;
          u->cost = cost;
          held_ += cost;
          break;
        }
        slotFreed_.wait_for(lock, std::chrono::milliseconds(200));
      }
    }
    if (!u) break;
    Process(*u, u->buffers, &whole, &zs, &zsOpen);
    std::size_t kept = Keep(*u);
    {
      std::lock_guard<std::mutex> lock(mu_);
      held_ = held_ - u->cost + kept;
      u->cost = kept;
      u->done = true;
      if (u->failed && firstError_.empty())
        firstError_ = "cannot read " + DisplayName(jobs_[u->job].item->name) + ": " + u->failure;
    }
    unitDone_.notify_one();
  }
  if (zsOpen) deflateEnd(&zs);
  if (whole) libdeflate_free_compressor(whole);
}

// Keeps only the bytes of a compressed piece (in a buffer of their size)
// so that the budget lets further pieces ahead; returns the bytes kept.
std::size_t Pipeline::Keep(Unit& u) {
  if (u.failed) {
    u.buffers = Slot();
    u.data = nullptr;
    return 0;
  }
  std::unique_ptr<unsigned char[]> exact(new unsigned char[std::max<std::size_t>(u.size, 1)]);
  if (u.size > 0) std::memcpy(exact.get(), u.data, u.size);
  u.buffers = Slot();
  u.buffers.in = std::move(exact);
  u.buffers.inSize = u.size;
  u.data = u.buffers.in.get();
  return u.size;
}

// Reads and compresses one piece into its buffer.
void Pipeline::Process(Unit& u, Slot& s, libdeflate_compressor** whole, z_stream* zs,
                       bool* zsOpen) {
  int fd = open(jobs_[u.job].item->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    u.failed = true;
    u.failure = std::strerror(errno);
    return;
  }
  bool ok =
      jobs_[u.job].whole ? CompressWhole(u, s, fd, whole) : CompressBlock(u, s, fd, zs, zsOpen);
  close(fd);
  if (!ok) u.failed = true;
}

// A whole member: read to its end (up to the buffer), deflated by
// libdeflate, kept raw when deflating does not make it smaller. Buffers
// grow to what the members need, so small members keep them small.
bool Pipeline::CompressWhole(Unit& u, Slot& s, int fd, libdeflate_compressor** c) {
  s.in.reset(new unsigned char[u.length]);
  s.inSize = u.length;
  ssize_t got = ReadAt(fd, s.in.get(), u.length, 0);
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
  u.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, s.in.get(), n));
  u.stored = true;
  u.data = s.in.get();
  u.size = n;
  if (n == 0) return true;
  if (!*c) *c = libdeflate_alloc_compressor(LibdeflateLevel(level_));
  if (!*c) return true;
  s.outSize = libdeflate_deflate_compress_bound(nullptr, n);
  s.out.reset(new unsigned char[s.outSize]);
  std::size_t m = libdeflate_deflate_compress(*c, s.in.get(), n, s.out.get(), s.outSize);
  if (m == 0 || m >= n) return true;
  u.stored = false;
  u.data = s.out.get();
  u.size = m;
  return true;
}

// One block of a larger member: read with the window before it, deflated
// by zlib primed with that window, ended by a sync flush (or the end of the
// stream for the last block); stored blocks when that is not smaller.
bool Pipeline::CompressBlock(Unit& u, Slot& s, int fd, z_stream* zs, bool* zsOpen) {
  std::size_t dict = static_cast<std::size_t>(std::min<std::uint64_t>(Window, u.offset));
  s.inSize = dict + u.length;
  s.in.reset(new unsigned char[s.inSize]);
  errno = 0;  // stays 0 when the file ends first
  if (!ReadAllAt(fd, s.in.get(), dict + u.length, static_cast<off_t>(u.offset - dict))) {
    u.failure = errno ? std::strerror(errno) : "the file became shorter while it was read";
    return false;
  }
  if (u.last) {
    unsigned char probe;
    u.grew = ReadSomeAt(fd, &probe, 1, static_cast<off_t>(u.offset + u.length)) == 1;
  }
  const unsigned char* raw = s.in.get() + dict;
  u.rawSize = u.length;
  u.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw, u.length));
  // Room for the stored form; deflate output that does not fit is larger.
  s.outSize = StoredSize(u.length) + 64;
  s.out.reset(new unsigned char[s.outSize]);
  if (!*zsOpen) {
    *zs = z_stream{};
    if (deflateInit2(zs, ZlibLevel(level_), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      u.failure = "the compressor could not start";
      return false;
    }
    *zsOpen = true;
  } else if (deflateReset(zs) != Z_OK) {
    u.failure = "the compressor failed";
    return false;
  }
  if (dict > 0 && deflateSetDictionary(zs, s.in.get(), static_cast<uInt>(dict)) != Z_OK) {
    u.failure = "the compressor failed";
    return false;
  }
  zs->next_in = const_cast<Bytef*>(raw);
  zs->avail_in = static_cast<uInt>(u.length);
  zs->next_out = s.out.get();
  zs->avail_out = static_cast<uInt>(s.outSize);
  int r = deflate(zs, u.last ? Z_FINISH : Z_SYNC_FLUSH);
  // Finished when the stream ended (last block) or all input went in and
  // the flush left room to spare (so it is complete).
  bool fits = u.last ? r == Z_STREAM_END : (r == Z_OK && zs->avail_in == 0 && zs->avail_out > 0);
  if (!fits && r != Z_OK && r != Z_BUF_ERROR) {
    u.failure = "the compressor failed";
    return false;
  }
  std::size_t made = s.outSize - zs->avail_out;
  if (fits && made < StoredSize(u.length)) {
    u.data = s.out.get();
    u.size = made;
    return true;
  }
  u.stored = true;
  u.data = s.out.get();
  u.size = WriteStored(raw, u.length, u.last, s.out.get());
  return true;
}

zip_int64_t Pipeline::Fail(Job& j, int zipError, int sysError, const std::string& text) {
  zip_error_set(&j.error, zipError, sysError);
  std::lock_guard<std::mutex> lock(mu_);
  if (firstError_.empty()) firstError_ = text;
  return -1;
}

// The line of a finished member.
void Pipeline::ReportDone(Job& j, bool stored) {
  std::uint64_t raw = j.inTotal, comp = stored ? j.inTotal : j.outTotal;
  int ratio = 0;
  if (raw > 0 && comp < raw)
    ratio = static_cast<int>(static_cast<long double>(raw - comp) * 100.0L /
                             static_cast<long double>(raw));
  progress_.MemberDone(std::string(j.item->replacing ? "Updating: " : "  Adding: ") +
                       DisplayName(j.item->name) + (stored ? "  Storing (" : "  Deflating (") +
                       std::to_string(ratio) + "%), done.");
  j.item->written = true;
  j.item->storedSize = comp;
  if (j.grew) {
    progress_.Clear();
    Complain(DisplayName(j.item->name) + " grew while it was read - its first " +
             std::to_string(raw) + " bytes were archived");
    warned_ = true;
  }
  if (++membersDone_ == jobs_.size()) progress_.Finish();
}

// The running percentage of a member cut into blocks, in place.
void Pipeline::ShowCurrent(Job& j) {
  if (j.whole || j.item->size == 0) return;
  int pct = static_cast<int>(static_cast<long double>(j.inTotal) * 100.0L /
                             static_cast<long double>(j.item->size));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d%%", std::min(pct, 100));
  progress_.SetCurrent(std::string(j.item->replacing ? "Updating: " : "  Adding: ") +
                       DisplayName(j.item->name) + "  Deflating " + buf);
}

// Waits until piece k is compressed; null after Ctrl-C.
Unit* Pipeline::WaitForUnit(std::size_t k) {
  std::unique_lock<std::mutex> lock(mu_);
  while (!units_[k].done && !Interrupted.load())
    unitDone_.wait_for(lock, std::chrono::milliseconds(200));
  return units_[k].done ? &units_[k] : nullptr;
}

// Gives a written piece's buffer back to the workers.
void Pipeline::ReleaseUnit(Unit& u) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ -= u.cost;
    u.cost = 0;
    u.data = nullptr;
    u.buffers = Slot();
  }
  slotFreed_.notify_one();
}

// Marks the member as stored. libzip decides between storing and
// compressing from the entry's method, which is only known once the data
// has been deflated; the entry is changed from inside the first stat, which
// libzip asks for right before it writes the entry.
bool Pipeline::MarkStored(Job& j) {
  if (j.methodSet) return true;
  if (zip_set_file_compression(za_, j.index, ZIP_CM_STORE, 0) != 0) return false;
  j.methodSet = true;
  return true;
}

zip_int64_t Pipeline::Callback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&j.error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT:
      return Stat(j, data, len);
    case ZIP_SOURCE_OPEN:
      return Open(j);
    case ZIP_SOURCE_READ:
      return Read(j, data, len);
    case ZIP_SOURCE_CLOSE:
      return Close(j);
    default:
      zip_error_set(&j.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A whole member's stat waits for its data (the method and sizes depend on
// it); a member in blocks is always deflated and has its CRC and
// compressed size once all of it was read.
zip_int64_t Pipeline::Stat(Job& j, void* data, zip_uint64_t len) {
  zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &j.error);
  if (!st) return -1;
  zip_stat_init(st);
  st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
  st->mtime = j.item->mtime;
  if (j.whole) {
    Unit* u = WaitForUnit(j.firstUnit);
    if (!u) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
    if (u->failed)
      return Fail(j, ZIP_ER_READ, 0,
                  "cannot read " + DisplayName(j.item->name) + ": " + u->failure);
    if (u->stored && !MarkStored(j))
      return Fail(j, ZIP_ER_INTERNAL, 0, "cannot store " + DisplayName(j.item->name));
    st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    st->size = u->rawSize;
    st->crc = u->crc;
    st->comp_method = u->stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    st->comp_size = u->size;
    return sizeof(zip_stat_t);
  }
  st->size = j.item->size;
  st->comp_method = ZIP_CM_DEFLATE;
  if (j.complete) {
    st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
    st->crc = j.crc;
    st->comp_size = j.outTotal;
  }
  return sizeof(zip_stat_t);
}

// The pieces are made once: a member can be read through only once.
zip_int64_t Pipeline::Open(Job& j) {
  if (j.opened)
    return Fail(j, ZIP_ER_INTERNAL, 0, DisplayName(j.item->name) + " was asked for twice");
  j.opened = true;
  j.unit = j.firstUnit;
  j.readPos = 0;
  ShowCurrent(j);
  return 0;
}

// Hands out the compressed pieces in order, each as soon as it is ready.
zip_int64_t Pipeline::Read(Job& j, void* data, zip_uint64_t len) {
  unsigned char* to = static_cast<unsigned char*>(data);
  std::size_t given = 0;
  std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(len, 1u << 30));
  while (given < want && j.unit < j.endUnit) {
    if (Interrupted.load()) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
    Unit* u = WaitForUnit(j.unit);
    if (!u) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
    if (u->failed)
      return Fail(j, ZIP_ER_READ, 0,
                  "cannot read " + DisplayName(j.item->name) + ": " + u->failure);
    std::size_t n = std::min(want - given, u->size - j.readPos);
    std::memcpy(to + given, u->data + j.readPos, n);
    given += n;
    j.readPos += n;
    if (j.readPos < u->size) break;
    // The piece is written: its CRC joins the member's, its buffer is free.
    j.crc = j.whole ? u->crc
                    : static_cast<std::uint32_t>(
                          crc32_combine64(j.crc, u->crc, static_cast<z_off64_t>(u->rawSize)));
    j.inTotal += u->rawSize;
    j.outTotal += u->size;
    j.grew = j.grew || u->grew;
    progress_.Advance(u->rawSize);
    ReleaseUnit(*u);
    ++j.unit;
    j.readPos = 0;
    if (j.unit == j.endUnit) j.complete = true;
    ShowCurrent(j);
  }
  return static_cast<zip_int64_t>(given);
}

zip_int64_t Pipeline::Close(Job& j) {
  if (j.complete && !j.item->written) ReportDone(j, j.whole && units_[j.firstUnit].stored);
  return 0;
}

// libzip's entry point into a job.
static zip_int64_t JobCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Job* j = static_cast<Job*>(userdata);
  return j->owner->Callback(*j, data, len, cmd);
}

zip_source_t* Pipeline::Source(std::size_t i) {
  return zip_source_function(za_, JobCallback, &jobs_[i]);
}

static void DeletePipeline(Pipeline* p) {
  delete p;
}

std::unique_ptr<Pipeline, void (*)(Pipeline*)> StartPipeline(zip_t* za, std::vector<AddItem>& items,
                                                             Level level) {
  return std::unique_ptr<Pipeline, void (*)(Pipeline*)>(new Pipeline(za, items, level),
                                                        DeletePipeline);
}

zip_source_t* PipelineSource(Pipeline& p, std::size_t i) {
  return p.Source(i);
}
void SetPipelineIndex(Pipeline& p, std::size_t i, zip_uint64_t index) {
  p.SetIndex(i, index);
}
std::string PipelineError(Pipeline& p) {
  return p.Error();
}
bool PipelineWarned(Pipeline& p) {
  return p.Warned();
}

}  // namespace archive
