// Parallel deflate ahead of libzip, and streaming deflate for large members.
#include "tools/archive/pkzip_pipeline.h"

#include <fcntl.h>
#include <sched.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tools/archive/archive_common.h"

namespace archive {

namespace {

// Bytes that the workers may hold at once (data read and compressed but not
// yet written); one member is always allowed, whatever its size.
constexpr std::uint64_t MemoryBudget = 512ULL << 20;
// Streaming reads and sample size for the store-or-deflate decision.
constexpr std::size_t StreamChunk = 1 << 20;
constexpr std::size_t SampleSize = 4 << 20;

int LibdeflateLevel(Level l) { return l == Level::Fast ? 1 : l == Level::Normal ? 6 : 9; }
int ZlibLevel(Level l) { return l == Level::Fast ? 1 : l == Level::Normal ? 6 : 9; }

// Reads the whole file at path into data; false with errno's text in *error.
bool ReadWhole(const std::string& path, std::vector<unsigned char>& data, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  std::size_t want = (fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<std::size_t>(st.st_size) : 0;
  data.resize(want);
  std::size_t have = 0;
  for (;;) {
    if (Interrupted.load()) {
      close(fd);
      *error = "interrupted";
      return false;
    }
    // Past the size the file had, a small read finds the end without
    // moving what was read already.
    unsigned char extra[65536];
    bool full = have == data.size();
    unsigned char* to = full ? extra : data.data() + have;
    std::size_t room = full ? sizeof extra : data.size() - have;
    ssize_t n = read(fd, to, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (full) data.insert(data.end(), extra, extra + n);
    have += static_cast<std::size_t>(n);
  }
  close(fd);
  data.resize(have);
  return true;
}

}  // namespace

// The state of one member while it is compressed and written.
struct Job {
  AddItem* item = nullptr;
  bool large = false;
  zip_uint64_t index = 0;
  zip_error_t error;
  // Whole-member jobs: filled by a worker.
  bool claimed = false;
  bool done = false;
  bool failed = false;
  std::string failure;
  bool stored = false;
  std::vector<unsigned char> data;  // compressed, or the raw bytes when stored
  std::uint64_t rawSize = 0;
  std::uint32_t crc = 0;
  std::uint64_t held = 0;  // bytes counted against the budget
  std::size_t readPos = 0;
  bool methodSet = false;
  // Streamed jobs.
  bool decided = false;
  int fd = -1;
  z_stream zs{};
  bool zsOpen = false;
  bool inputDone = false;
  std::vector<unsigned char> inBuf;
  std::uint64_t inTotal = 0;
  std::uint64_t outTotal = 0;
  int shownPercent = -1;
  Pipeline* owner = nullptr;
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
  zip_int64_t Callback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

 private:
  void Work();
  void Compress(Job& j, libdeflate_compressor* c);
  zip_int64_t WholeCallback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t StreamCallback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Fail(Job& j, int zipError, int sysError, const std::string& text);
  void ReportDone(Job& j, std::uint64_t raw, std::uint64_t comp, bool stored);
  void ShowProgress(Job& j);

  zip_t* za_;
  Level level_;
  std::vector<Job> jobs_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t nextJob_ = 0;
  std::uint64_t held_ = 0;
  bool stopping_ = false;
  std::string firstError_;
};

Pipeline::Pipeline(zip_t* za, std::vector<AddItem>& items, Level level) : za_(za), level_(level), jobs_(items.size()) {
  bool anyWhole = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    jobs_[i].item = &items[i];
    jobs_[i].large = items[i].size > SmallMemberLimit;
    jobs_[i].owner = this;
    zip_error_init(&jobs_[i].error);
    if (!jobs_[i].large) anyWhole = true;
  }
  if (!anyWhole) return;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  // The cores this process may run on (a CPU set or container may allow
  // fewer than the machine has).
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&cpus));
  n = static_cast<unsigned>(std::min<std::size_t>(n, items.size()));
  for (unsigned k = 0; k < n; ++k) workers_.emplace_back([this] { Work(); });
}

Pipeline::~Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
  for (auto& j : jobs_) {
    if (j.zsOpen) deflateEnd(&j.zs);
    if (j.fd >= 0) close(j.fd);
    zip_error_fini(&j.error);
  }
}

// A worker: takes the next whole-member job in order when the budget allows.
void Pipeline::Work() {
  libdeflate_compressor* c = libdeflate_alloc_compressor(LibdeflateLevel(level_));
  for (;;) {
    Job* j = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      for (;;) {
        while (nextJob_ < jobs_.size() && jobs_[nextJob_].large) ++nextJob_;
        if (stopping_ || Interrupted.load() || nextJob_ >= jobs_.size()) break;
        std::uint64_t cost = jobs_[nextJob_].item->size * 2 + 65536;
        if (held_ == 0 || held_ + cost <= MemoryBudget) {
          j = &jobs_[nextJob_++];
          j->claimed = true;
          j->held = cost;
          held_ += cost;
          break;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(200));
      }
    }
    if (!j) break;
    Compress(*j, c);
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::uint64_t now = j->data.capacity();
      held_ = held_ - j->held + now;
      j->held = now;
      j->done = true;
      if (j->failed && firstError_.empty()) firstError_ = "cannot read " + DisplayName(j->item->name) + ": " + j->failure;
    }
    cv_.notify_all();
  }
  libdeflate_free_compressor(c);
}

// Reads and deflates one member; keeps the raw bytes when deflating does
// not make it smaller.
void Pipeline::Compress(Job& j, libdeflate_compressor* c) {
  std::vector<unsigned char> raw;
  std::string error;
  if (!ReadWhole(j.item->hostPath, raw, &error)) {
    j.failed = true;
    j.failure = error;
    return;
  }
  j.rawSize = raw.size();
  j.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw.data(), raw.size()));
  if (raw.empty() || !c) {
    j.stored = true;
    j.data.swap(raw);
    return;
  }
  std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, raw.size()));
  std::size_t n = libdeflate_deflate_compress(c, raw.data(), raw.size(), out.data(), out.size());
  if (n == 0 || n >= raw.size()) {
    j.stored = true;
    j.data.swap(raw);
    return;
  }
  j.data.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

zip_int64_t Pipeline::Fail(Job& j, int zipError, int sysError, const std::string& text) {
  zip_error_set(&j.error, zipError, sysError);
  std::lock_guard<std::mutex> lock(mu_);
  if (firstError_.empty()) firstError_ = text;
  return -1;
}

// The progress line of a finished member.
void Pipeline::ReportDone(Job& j, std::uint64_t raw, std::uint64_t comp, bool stored) {
  int ratio = 0;
  if (raw > 0 && comp < raw)
    ratio = static_cast<int>(static_cast<long double>(raw - comp) * 100.0L / static_cast<long double>(raw));
  std::string line = std::string(j.item->replacing ? "Updating: " : "  Adding: ") + DisplayName(j.item->name) +
                     (stored ? "  Storing (" : "  Deflating (") + std::to_string(ratio) + "%), done.";
  if (j.large && OutputIsTerminal()) {
    OutText("\r" + line + "        \n");
  } else {
    OutLine(line);
  }
  j.item->written = true;
  j.item->storedSize = comp;
}

// The running percentage of a streamed member, redrawn in place on a terminal.
void Pipeline::ShowProgress(Job& j) {
  if (!OutputIsTerminal() || j.item->size == 0) return;
  int pct = static_cast<int>(static_cast<long double>(j.inTotal) * 100.0L / static_cast<long double>(j.item->size));
  pct = std::min(pct, 100);
  if (pct == j.shownPercent) return;
  j.shownPercent = pct;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d%%", pct);
  OutText(std::string("\r") + (j.item->replacing ? "Updating: " : "  Adding: ") + DisplayName(j.item->name) +
          (j.stored ? "  Storing " : "  Deflating ") + buf);
}

zip_int64_t Pipeline::Callback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&j.error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      return j.large ? StreamCallback(j, data, len, cmd) : WholeCallback(j, data, len, cmd);
  }
}

// Marks the member as stored. libzip decides between storing and
// compressing from the entry's method, which is only known once the data
// has been deflated; the entry is changed from inside the first stat, which
// libzip asks for right before it writes the entry.
static void MarkStored(zip_t* za, Job& j) {
  if (j.methodSet) return;
  zip_set_file_compression(za, j.index, ZIP_CM_STORE, 0);
  j.methodSet = true;
}

zip_int64_t Pipeline::WholeCallback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_STAT: {
      {
        std::unique_lock<std::mutex> lock(mu_);
        while (!j.done && !Interrupted.load()) cv_.wait_for(lock, std::chrono::milliseconds(200));
      }
      if (!j.done) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
      if (j.failed) return Fail(j, ZIP_ER_READ, 0, "cannot read " + DisplayName(j.item->name) + ": " + j.failure);
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &j.error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = j.rawSize;
      st->crc = j.crc;
      st->mtime = j.item->mtime;
      if (j.stored) {
        MarkStored(za_, j);
        st->comp_method = ZIP_CM_STORE;
        st->comp_size = j.rawSize;
      } else {
        st->comp_method = ZIP_CM_DEFLATE;
        st->comp_size = j.data.size();
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
      j.readPos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (Interrupted.load()) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
      std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(len, j.data.size() - j.readPos));
      if (n > 0) std::memcpy(data, j.data.data() + j.readPos, n);  // an empty member has no buffer
      j.readPos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: {
      if (j.readPos == j.data.size()) ReportDone(j, j.rawSize, j.stored ? j.rawSize : j.data.size(), j.stored);
      std::vector<unsigned char>().swap(j.data);
      {
        std::lock_guard<std::mutex> lock(mu_);
        held_ -= j.held;
        j.held = 0;
      }
      cv_.notify_all();
      return 0;
    }
    default:
      zip_error_set(&j.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t Pipeline::StreamCallback(Job& j, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_STAT: {
      if (!j.decided) {
        // Deflate a sample from the start: data that does not shrink there
        // (already compressed media, archives) is stored.
        int fd = open(j.item->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
          return Fail(j, ZIP_ER_OPEN, errno, "cannot read " + DisplayName(j.item->name) + ": " + std::strerror(errno));
        std::vector<unsigned char> sample(SampleSize);
        ssize_t got = pread(fd, sample.data(), sample.size(), 0);
        close(fd);
        if (got > 0) {
          libdeflate_compressor* c = libdeflate_alloc_compressor(1);
          std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, static_cast<std::size_t>(got)));
          std::size_t n = libdeflate_deflate_compress(c, sample.data(), static_cast<std::size_t>(got), out.data(), out.size());
          libdeflate_free_compressor(c);
          j.stored = n == 0 || n * 100 >= static_cast<std::size_t>(got) * 98;
        }
        j.decided = true;
        if (j.stored) MarkStored(za_, j);
      }
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &j.error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
      st->size = j.inputDone ? j.inTotal : j.item->size;
      st->mtime = j.item->mtime;
      st->comp_method = j.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
      if (j.inputDone) {
        st->valid |= ZIP_STAT_CRC;
        st->crc = j.crc;
        if (!j.stored) {
          st->valid |= ZIP_STAT_COMP_SIZE;
          st->comp_size = j.outTotal;
        }
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: {
      j.fd = open(j.item->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (j.fd < 0)
        return Fail(j, ZIP_ER_OPEN, errno, "cannot read " + DisplayName(j.item->name) + ": " + std::strerror(errno));
      posix_fadvise(j.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      j.inTotal = j.outTotal = 0;
      j.crc = 0;
      j.inputDone = false;
      j.inBuf.assign(StreamChunk, 0);
      if (!j.stored) {
        j.zs = z_stream{};
        if (deflateInit2(&j.zs, ZlibLevel(level_), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
          return Fail(j, ZIP_ER_ZLIB, 0, "compressor failed");
        j.zsOpen = true;
      }
      ShowProgress(j);
      return 0;
    }
    case ZIP_SOURCE_READ: {
      if (Interrupted.load()) return Fail(j, ZIP_ER_CANCELLED, 0, "interrupted");
      auto readSome = [&](unsigned char* to, std::size_t cap) -> ssize_t {
        for (;;) {
          ssize_t n = read(j.fd, to, cap);
          if (n < 0 && errno == EINTR) continue;
          if (n > 0) {
            j.crc = static_cast<std::uint32_t>(libdeflate_crc32(j.crc, to, static_cast<std::size_t>(n)));
            j.inTotal += static_cast<std::uint64_t>(n);
          }
          return n;
        }
      };
      if (j.stored) {
        ssize_t n = readSome(static_cast<unsigned char*>(data), static_cast<std::size_t>(std::min<zip_uint64_t>(len, 1 << 20)));
        if (n < 0) return Fail(j, ZIP_ER_READ, errno, "cannot read " + DisplayName(j.item->name) + ": " + std::strerror(errno));
        if (n == 0) j.inputDone = true;
        ShowProgress(j);
        return n;
      }
      j.zs.next_out = static_cast<Bytef*>(data);
      j.zs.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(len, 1u << 30));
      while (j.zs.avail_out > 0) {
        if (j.zs.avail_in == 0 && !j.inputDone) {
          ssize_t n = readSome(j.inBuf.data(), j.inBuf.size());
          if (n < 0) return Fail(j, ZIP_ER_READ, errno, "cannot read " + DisplayName(j.item->name) + ": " + std::strerror(errno));
          if (n == 0) j.inputDone = true;
          j.zs.next_in = j.inBuf.data();
          j.zs.avail_in = static_cast<uInt>(n);
          ShowProgress(j);
        }
        int r = deflate(&j.zs, j.inputDone ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_END) break;
        if (r != Z_OK && r != Z_BUF_ERROR) return Fail(j, ZIP_ER_ZLIB, 0, "compressor failed");
      }
      std::size_t produced = static_cast<std::size_t>(static_cast<unsigned char*>(static_cast<void*>(j.zs.next_out)) -
                                                      static_cast<unsigned char*>(data));
      j.outTotal += produced;
      return static_cast<zip_int64_t>(produced);
    }
    case ZIP_SOURCE_CLOSE: {
      bool complete = j.inputDone;
      if (j.zsOpen) {
        deflateEnd(&j.zs);
        j.zsOpen = false;
      }
      if (j.fd >= 0) close(j.fd);
      j.fd = -1;
      std::vector<unsigned char>().swap(j.inBuf);
      if (complete) ReportDone(j, j.inTotal, j.stored ? j.inTotal : j.outTotal, j.stored);
      return 0;
    }
    default:
      zip_error_set(&j.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// libzip's entry point into a job.
static zip_int64_t JobCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Job* j = static_cast<Job*>(userdata);
  return j->owner->Callback(*j, data, len, cmd);
}

zip_source_t* Pipeline::Source(std::size_t i) { return zip_source_function(za_, JobCallback, &jobs_[i]); }

static void DeletePipeline(Pipeline* p) { delete p; }

std::unique_ptr<Pipeline, void (*)(Pipeline*)> StartPipeline(zip_t* za, std::vector<AddItem>& items, Level level) {
  return std::unique_ptr<Pipeline, void (*)(Pipeline*)>(new Pipeline(za, items, level), DeletePipeline);
}

zip_source_t* PipelineSource(Pipeline& p, std::size_t i) { return p.Source(i); }
void SetPipelineIndex(Pipeline& p, std::size_t i, zip_uint64_t index) { p.SetIndex(i, index); }
std::string PipelineError(Pipeline& p) { return p.Error(); }

}  // namespace archive
