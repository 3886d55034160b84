// Helpers of the archiver tests: the built tools run as processes without a
// terminal (output and errors apart), a scratch directory per test, and a
// small ZIP writer that lays out headers byte by byte, so that a test can
// build the archives no archiver would write (duplicate names, overlapping
// members, local headers that disagree with the central directory).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/archive/zip_bytes.h"

namespace archive_tools {

namespace fs = std::filesystem;

inline std::string Tool(const char* name) {
  return harness::DistDir() + "/" + name;
}
inline std::string Pkzip() {
  return Tool("PKZIP.EXE");
}
inline std::string Pkunzip() {
  return Tool("PKUNZIP.EXE");
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
  std::string all() const { return out + err; }
};

// Reads a child's output and errors to their ends, then waits for it: the
// exit code, or 128 plus the signal that ended it.
inline void Collect(pid_t pid, int outFd, int errFd, Result& r) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[8192];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == outFd ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a forked child, with its standard files set up: goes to cwd, unsets
// BKD_DRIVES and BKD_COMMAND_TAIL, applies env ("NAME=value", or "NAME"
// to unset), caps the size of files written at fileSizeLimit when it is
// not 0 (writes beyond fail with EFBIG, as on a full disk), and runs argv.
[[noreturn]] inline void ExecTool(const std::vector<std::string>& argv, const std::string& cwd,
                                  const std::vector<std::string>& env = {},
                                  rlim_t fileSizeLimit = 0) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  unsetenv("BKD_DRIVES");
  unsetenv("BKD_COMMAND_TAIL");
  for (const std::string& e : env) {
    std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  if (fileSizeLimit > 0) {
    rlimit r{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, SIG_IGN);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs a program without a terminal in cwd: input on standard input, output
// and errors collected apart, BKD_DRIVES and BKD_COMMAND_TAIL unset, env
// ("NAME=value") added, files capped at fileSizeLimit (see ExecTool).
inline Result RunTool(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& input = "", const std::vector<std::string>& env = {},
                      rlim_t fileSizeLimit = 0) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecTool(argv, cwd, env, fileSizeLimit);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  Result r;
  Collect(pid, out[0], err[0], r);
  return r;
}

// n bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A scratch directory for one test, removed at its end.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/archive-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& rel) const { return rel.empty() ? dir_ : dir_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream f(Path(rel), std::ios::binary);
    f << content;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream f(Path(rel), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Path(rel), ec));
  }
  // Names of the entries directly in a directory, sorted.
  std::vector<std::string> Entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(Path(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every entry below a directory, relative path to content: "<dir>" for a
  // directory, "-> target" for a symbolic link (never followed).
  std::map<std::string, std::string> TreeOf(const std::string& rel) const {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    std::string root = Path(rel);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string name = it->path().lexically_relative(root).string();
      if (it->is_symlink())
        tree[name] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_directory())
        tree[name] = "<dir>";
      else
        tree[name] = Read(rel.empty() ? name : rel + "/" + name);
    }
    return tree;
  }
  std::string dir_;
};

// ---- A ZIP writer of our own ------------------------------------------------

using archive::Put16;
using archive::Put32;

inline std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no zlib header), best compression.
inline std::string Deflate(const std::string& raw) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, raw.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The fields a local header and a central entry share.
struct Header {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t compSize = 0;
  std::uint32_t size = 0;
  std::string extra;
};

// A header for data stored (method 0) or deflated (method 8).
inline Header HeaderFor(const std::string& name, const std::string& content,
                        std::uint16_t method = 0) {
  Header h;
  h.name = name;
  h.method = method;
  h.crc = Crc(content);
  h.size = static_cast<std::uint32_t>(content.size());
  h.compSize = static_cast<std::uint32_t>(method == 8 ? Deflate(content).size() : content.size());
  return h;
}

inline std::string LocalHeader(const Header& h) {
  std::string s = "PK\x03\x04";
  Put16(s, 20);
  Put16(s, h.flags);
  Put16(s, h.method);
  Put16(s, 0);       // time
  Put16(s, 0x5A21);  // date: 2025-01-01
  Put32(s, h.crc);
  Put32(s, h.compSize);
  Put32(s, h.size);
  Put16(s, static_cast<std::uint32_t>(h.name.size()));
  Put16(s, static_cast<std::uint32_t>(h.extra.size()));
  return s + h.name + h.extra;
}

inline std::string CentralEntry(const Header& h, std::uint32_t localOffset) {
  std::string s = "PK\x01\x02";
  Put16(s, 0x031E);  // made by Unix, version 3.0
  Put16(s, 20);
  Put16(s, h.flags);
  Put16(s, h.method);
  Put16(s, 0);
  Put16(s, 0x5A21);
  Put32(s, h.crc);
  Put32(s, h.compSize);
  Put32(s, h.size);
  Put16(s, static_cast<std::uint32_t>(h.name.size()));
  Put16(s, static_cast<std::uint32_t>(h.extra.size()));
  Put16(s, 0);  // comment
  Put16(s, 0);  // disk
  Put16(s, 0);  // internal attributes
  Put32(s, 0100644u << 16);
  Put32(s, localOffset);
  return s + h.name + h.extra;
}

inline std::string EndRecord(std::size_t entries, std::size_t centralSize,
                             std::size_t centralOffset) {
  std::string s = "PK\x05\x06";
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<std::uint32_t>(entries));
  Put16(s, static_cast<std::uint32_t>(entries));
  Put32(s, static_cast<std::uint32_t>(centralSize));
  Put32(s, static_cast<std::uint32_t>(centralOffset));
  Put16(s, 0);
  return s;
}

// One member as laid out: its header and the bytes after the local header.
struct Member {
  Header header;
  std::string data;
};

// A stored member of the given name and content.
inline Member Stored(const std::string& name, const std::string& content) {
  return {HeaderFor(name, content), content};
}

// An archive of members laid out one after the other, as any archiver
// writes them, names exactly as given (duplicates included).
inline std::string PlainArchive(const std::vector<Member>& members) {
  std::string zip, central;
  for (const Member& m : members) {
    central += CentralEntry(m.header, static_cast<std::uint32_t>(zip.size()));
    zip += LocalHeader(m.header) + m.data;
  }
  std::size_t at = zip.size();
  return zip + central + EndRecord(members.size(), central.size(), at);
}

// A Python script that writes the hostile archive of one kind (argv[1]) to
// argv[2]: "quoted" (Fifield's overlap, 20 members), "shared" (50 central
// entries sharing one local header), "sharedname" (the same, one name),
// "stored" (a stored member holding the next), "extra" (a local extra field
// running into the central directory), "name" and "sizes" (a local header
// that disagrees with its central entry).
inline constexpr const char* HostileZipBuilder = R"PY(
import sys, zlib, struct
def lh(name, method, crc, csize, usize):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x5A21, crc, csize, usize, len(name), 0) + name
def ch(name, method, crc, csize, usize, off):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 20, 0, method, 0, 0x5A21, crc, csize, usize,
                       len(name), 0, 0, 0, 0, 0o100644 << 16, off) + name
def end(entries, cd, cdoff):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cd), cdoff, 0)
def archive(body, entries):
    cd = b''.join(ch(*e) for e in entries)
    return body + cd + end(entries, cd, len(body))
def kernel(size):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b'a' * size) + c.flush()
def inflate(data):
    d = zlib.decompressobj(-15)
    return d.decompress(data) + d.flush()
def quoted(n, size):
    # Fifield's overlap: each member's data quote the next local header in a
    # stored deflate block, then run on into the next member's data.
    k = kernel(size)
    datas = [None] * n
    heads = [None] * n
    datas[n - 1] = k
    for i in range(n - 1, -1, -1):
        if i < n - 1:
            nxt = heads[i + 1]
            datas[i] = b'\x00' + struct.pack('<HH', len(nxt), len(nxt) ^ 0xFFFF) + nxt + datas[i + 1]
        out = inflate(datas[i])
        heads[i] = lh(str(i).encode(), 8, zlib.crc32(out), len(datas[i]), len(out))
    body = b''
    offs = []
    for i in range(n):
        offs.append(len(body))
        body += heads[i]
        if i < n - 1:
            body += b'\x00' + struct.pack('<HH', len(heads[i + 1]), len(heads[i + 1]) ^ 0xFFFF)
    body += k
    entries = []
    for i in range(n):
        out = inflate(datas[i])
        entries.append((str(i).encode(), 8, zlib.crc32(out), len(datas[i]), len(out), offs[i]))
    return archive(body, entries)
def shared(n, size):
    k = kernel(size)
    out = b'a' * size
    head = lh(b'0', 8, zlib.crc32(out), len(k), size)
    return archive(head + k, [(str(i).encode(), 8, zlib.crc32(out), len(k), size, 0) for i in range(n)])
def shared_same_name(n, size):
    k = kernel(size)
    out = b'a' * size
    head = lh(b'0', 8, zlib.crc32(out), len(k), size)
    return archive(head + k, [(b'0', 8, zlib.crc32(out), len(k), size, 0) for i in range(n)])
def extra_into_central():
    # A local header whose extra field runs on into the central directory.
    head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x5A21, zlib.crc32(b'aaaa'), 4, 4, 5, 60) + b'A.TXT'
    return archive(head + b'aaaa', [(b'A.TXT', 0, zlib.crc32(b'aaaa'), 4, 4, 0)])
def stored_overlap():
    inner = lh(b'B.TXT', 0, zlib.crc32(b'bbbb'), 4, 4) + b'bbbb'
    outer = lh(b'A.TXT', 0, zlib.crc32(inner), len(inner), len(inner))
    return archive(outer + inner, [(b'A.TXT', 0, zlib.crc32(inner), len(inner), len(inner), 0),
                                   (b'B.TXT', 0, zlib.crc32(b'bbbb'), 4, 4, len(outer))])
def other_name():
    return archive(lh(b'B.TXT', 0, zlib.crc32(b'aaaa'), 4, 4) + b'aaaa', [(b'A.TXT', 0, zlib.crc32(b'aaaa'), 4, 4, 0)])
def other_sizes():
    return archive(lh(b'A.TXT', 0, zlib.crc32(b'aaaa'), 2, 2) + b'aaaa', [(b'A.TXT', 0, zlib.crc32(b'aaaa'), 4, 4, 0)])
kind = sys.argv[1]
data = {'quoted': lambda: quoted(20, 1 << 20), 'shared': lambda: shared(50, 1 << 20),
        'sharedname': lambda: shared_same_name(50, 1 << 20), 'stored': stored_overlap, 'extra': extra_into_central, 'name': other_name, 'sizes': other_sizes}[kind]()
open(sys.argv[2], 'wb').write(data)
)PY";

}  // namespace archive_tools
