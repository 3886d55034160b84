// libdeflate's speed on one core, and what compressing 1 MiB blocks on
// their own costs in size against one stream: the reference for PKZIP's
// big members (bench/README-archive.md). Run by hand:
//
//   build/bench/deflate_speed_bench FILE [LEVEL...]
//   build/bench/deflate_speed_bench --files LIST [LEVEL...]
//   build/bench/deflate_speed_bench --speed FILE LEVEL
//   build/bench/deflate_speed_bench --threads FILE LEVEL N
//   build/bench/deflate_speed_bench --threads-in-memory FILE LEVEL N
//
// For each level: the one-core speed of libdeflate over the file in 1 MiB
// blocks (MB/s, the median of three passes), the size of those blocks each
// compressed on its own (as PKZIP joins them, a sync marker of 4-5 bytes
// between), and the size of the file as one stream (one call; blocks that
// are primed with all before them). With --files, the files LIST names
// (one a line) of 1 MiB or less, each deflated whole as PKZIP deflates such
// a member (stored when that is not smaller): their total at each level and
// the time on one core. With --speed, one pass at one level and its MB/s
// alone (to be taken between the runs it is compared with). With
// --threads, N threads that take the file's 1 MiB blocks in turn, each
// read from the file, its CRC taken and deflated, and nothing else: the
// MB/s of the whole, what any program that reads the file can reach. With
// --threads-in-memory, the same on the file read into memory first: what
// the cores reach together with no file read at all.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t Block = 1 << 20;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One pass over the data in blocks; returns the bytes they compress to.
std::size_t BlocksPass(libdeflate_compressor* c, const std::string& data, std::vector<char>& out) {
  std::size_t total = 0;
  for (std::size_t at = 0; at < data.size(); at += Block) {
    std::size_t n = std::min(Block, data.size() - at);
    std::size_t m = libdeflate_deflate_compress(c, data.data() + at, n, out.data(), out.size());
    total += m == 0 || m >= n ? n + 5 : m + 4;  // stored, or the sync marker
  }
  return total;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// N threads deflating the blocks of the file as they read them, or, with
// inMemory, the blocks of the whole file read beforehand.
int ThreadsMode(const char* path, int level, int n, bool inMemory) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  off_t size = lseek(fd, 0, SEEK_END);
  std::size_t blocks = (static_cast<std::size_t>(size) + Block - 1) / Block;
  std::string whole = inMemory ? ReadFile(path) : std::string();
  std::atomic<std::size_t> next{0};
  auto t = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < n; ++k)
    threads.emplace_back([&] {
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      std::vector<char> in(Block), out(libdeflate_deflate_compress_bound(c, Block));
      for (std::size_t b; (b = next.fetch_add(1)) < blocks;) {
        const char* data = in.data();
        std::size_t len;
        if (inMemory) {
          data = whole.data() + b * Block;
          len = std::min(Block, whole.size() - b * Block);
        } else {
          ssize_t got = pread(fd, in.data(), Block, static_cast<off_t>(b * Block));
          if (got <= 0) break;
          len = static_cast<std::size_t>(got);
        }
        libdeflate_crc32(0, data, len);
        libdeflate_deflate_compress(c, data, len, out.data(), out.size());
      }
      libdeflate_free_compressor(c);
    });
  for (std::thread& th : threads) th.join();
  std::printf("%.1f\n", static_cast<double>(size) / 1e6 / Seconds(t));
  close(fd);
  return 0;
}

int FilesMode(const char* list, const std::vector<int>& levels) {
  std::ifstream l(list);
  std::vector<std::string> files;
  std::size_t raw = 0;
  for (std::string line; std::getline(l, line);) {
    std::string data = ReadFile(line);
    if (data.size() > Block) continue;
    raw += data.size();
    files.push_back(std::move(data));
  }
  std::printf("%zu files of 1 MiB or less, %zu bytes\n", files.size(), raw);
  std::printf("level  deflated bytes  one-core seconds\n");
  for (int level : levels) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<char> out(libdeflate_deflate_compress_bound(c, Block));
    std::size_t total = 0;
    auto t = std::chrono::steady_clock::now();
    for (const std::string& d : files) {
      std::size_t m = libdeflate_deflate_compress(c, d.data(), d.size(), out.data(), out.size());
      total += m == 0 || m >= d.size() ? d.size() : m;
    }
    std::printf("%5d  %14zu  %16.2f\n", level, total, Seconds(t));
    libdeflate_free_compressor(c);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--files") {
    std::vector<int> levels;
    for (int i = 3; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
    if (levels.empty()) levels = {9, 10, 11, 12};
    return FilesMode(argv[2], levels);
  }
  if (argc == 5 &&
      (std::string(argv[1]) == "--threads" || std::string(argv[1]) == "--threads-in-memory"))
    return ThreadsMode(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                       std::string(argv[1]) == "--threads-in-memory");
  if (argc == 4 && std::string(argv[1]) == "--speed") {
    std::string data = ReadFile(argv[2]);
    libdeflate_compressor* c = libdeflate_alloc_compressor(std::atoi(argv[3]));
    std::vector<char> out(libdeflate_deflate_compress_bound(c, Block));
    auto t = std::chrono::steady_clock::now();
    BlocksPass(c, data, out);
    std::printf("%.1f\n", static_cast<double>(data.size()) / 1e6 / Seconds(t));
    libdeflate_free_compressor(c);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [LEVEL...]\n", argv[0]);
    return 2;
  }
  std::string data = ReadFile(argv[1]);
  std::vector<int> levels;
  for (int i = 2; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {1, 6, 9};
  std::printf("%s: %zu bytes\n", argv[1], data.size());
  std::printf("level  one-core MB/s  1 MiB blocks apart  one stream  blocks/stream\n");
  for (int level : levels) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<char> out(libdeflate_deflate_compress_bound(c, Block));
    std::vector<double> rates;
    std::size_t blocks = 0;
    for (int pass = 0; pass < 3; ++pass) {
      auto t = std::chrono::steady_clock::now();
      blocks = BlocksPass(c, data, out);
      rates.push_back(static_cast<double>(data.size()) / 1e6 / Seconds(t));
    }
    std::sort(rates.begin(), rates.end());
    std::vector<char> whole(libdeflate_deflate_compress_bound(c, data.size()));
    std::size_t one =
        libdeflate_deflate_compress(c, data.data(), data.size(), whole.data(), whole.size());
    std::printf("%5d  %13.1f  %18zu  %10zu  %13.5f\n", level, rates[1], blocks, one,
                static_cast<double>(blocks) / static_cast<double>(one));
    libdeflate_free_compressor(c);
  }
  return 0;
}
