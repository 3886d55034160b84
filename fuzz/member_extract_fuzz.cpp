// PKUNZIP's extraction of a member (tools/archive/pkunzip_main.cpp, built
// into this program with its main renamed) on an archive made from the
// input: the member's name, its size fields, CRC, method, Unix mode and
// content come from the input, a second member beside it when asked. Each
// run extracts with -o into out/ of a working directory, from a Linux shell
// or inside the DOS machine (C: the working directory). Checks: nothing is
// written outside out/ (the program runs chrooted into a scratch root, so a
// name that leaves it cannot reach the host), and a plain member (a name of
// letters and digits, true sizes and CRC, stored or deflated) comes out
// whole at its name. Needs root for its chroot (fuzz/run.sh skips it
// otherwise).
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

// pkunzip_main.cpp's main.
int PkunzipMain(int argc, char** argv);

// The target's own checks and archive building; the coverage ignore list
// leaves this namespace out, so that only the code under test guides the
// fuzzer.
namespace fuzzcheck {

namespace fs = std::filesystem;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "member extraction: %s\n", what);
    abort();
  }
}

void Le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One member as the input describes it.
struct Member {
  std::string name;
  std::string data;  // as stored in the archive
  std::uint16_t method = 0;
  std::uint32_t crc = 0, compSize = 0, size = 0;
  std::uint16_t mode = 0;
};

std::string Archive(const std::vector<Member>& members) {
  std::string out, central;
  for (const Member& m : members) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    Le(out, 0x04034b50, 4);
    Le(out, 20, 2);
    Le(out, 0, 2);  // flags
    Le(out, m.method, 2);
    Le(out, 0x5A21, 2);  // 11:09:02
    Le(out, 0x5A25, 2);  // 2025-01-05
    Le(out, m.crc, 4);
    Le(out, m.compSize, 4);
    Le(out, m.size, 4);
    Le(out, static_cast<std::uint32_t>(m.name.size()), 2);
    Le(out, 0, 2);
    out += m.name + m.data;
    Le(central, 0x02014b50, 4);
    Le(central, 0x0314, 2);  // made on Unix
    Le(central, 20, 2);
    Le(central, 0, 2);
    Le(central, m.method, 2);
    Le(central, 0x5A21, 2);
    Le(central, 0x5A25, 2);
    Le(central, m.crc, 4);
    Le(central, m.compSize, 4);
    Le(central, m.size, 4);
    Le(central, static_cast<std::uint32_t>(m.name.size()), 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, static_cast<std::uint32_t>(m.mode) << 16, 4);
    Le(central, offset, 4);
    central += m.name;
  }
  std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += central;
  Le(out, 0x06054b50, 4);
  Le(out, 0, 4);
  Le(out, static_cast<std::uint32_t>(members.size()), 2);
  Le(out, static_cast<std::uint32_t>(members.size()), 2);
  Le(out, static_cast<std::uint32_t>(central.size()), 4);
  Le(out, at, 4);
  Le(out, 0, 2);
  return out;
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t Bytes(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string Text(std::size_t n) {
    n = n < size ? n : size;
    std::string s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s;
  }
};

// Input bits of the first byte.
constexpr int Deflated = 1, FieldsGiven = 2, CrcGiven = 4, TwoMembers = 8, InsideDos = 16,
              SameName = 32, RawData = 64, ModeGiven = 128;

bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The paths of the sandbox: the working directory inside the chroot, and
// what is bound in from outside (left out of the check).
constexpr const char* Work = "/w";
std::set<std::string> Bound;

// Binds the host's path (a directory or a file) in at the same path, read
// only when asked; a symbolic link is made again as it is.
void BindIn(const std::string& root, const std::string& path, bool readOnly = false) {
  if (path.empty() || path[0] != '/' || Bound.count(path) || !fs::exists(path)) return;
  if (fs::is_symlink(path)) {
    fs::create_symlink(fs::read_symlink(path), root + path);
    Bound.insert(path);
    return;
  }
  if (fs::is_directory(path)) {
    fs::create_directories(root + path);
  } else {
    fs::create_directories(fs::path(root + path).parent_path());
    std::ofstream(root + path).flush();
  }
  if (mount(path.c_str(), (root + path).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) abort();
  if (readOnly && mount(nullptr, (root + path).c_str(), nullptr,
                        MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC, nullptr) != 0)
    abort();
  Bound.insert(path);
}

// Makes a scratch root and changes into it for good: the libFuzzer
// directories named on the command line (corpus, artifacts) are bound in at
// their own paths so that new inputs and crashes are kept.
void EnterSandbox(int argc, char** argv) {
  // Named by the process, so that fuzz/run.sh removes it once the process
  // has ended.
  std::string pattern = "/tmp/bkd_fuzz_extract." + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  std::string root = pattern;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "member_extract_fuzz: needs root (a mount namespace and chroot)\n");
    exit(2);
  }
  // Read only: the system (the sanitizers' symbolizer) and /proc (the leak
  // checker, and PKUNZIP names unnamed files through it). Written: /dev/null
  // for -close_fd_mask, libFuzzer's directories and input files.
  for (const char* system : {"/usr", "/bin", "/lib", "/lib64", "/sbin", "/proc"})
    BindIn(root, system, true);
  BindIn(root, fs::read_symlink("/proc/self/exe").string(), true);
  BindIn(root, "/dev/null");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-artifact_prefix=", 0) == 0)
      BindIn(root, fs::absolute(a.substr(17)).parent_path().string());
    else if (a[0] != '-' && fs::is_directory(a))
      BindIn(root, fs::absolute(a).string());
    else if (a[0] != '-' && fs::exists(a))
      BindIn(root, fs::absolute(a).parent_path().string());
  }
  fs::create_directories(root + Work);
  if (chroot(root.c_str()) != 0 || chdir(Work) != 0) abort();
}

// Everything in the chroot but the directories leading to what is bound
// in, the archive and out/.
std::set<std::string> StrayEntries() {
  std::set<std::string> stray;
  for (auto it = fs::recursive_directory_iterator("/"); it != fs::recursive_directory_iterator();
       ++it) {
    std::string p = it->path().string();
    if (Bound.count(p) || p == std::string(Work) + "/a.zip" || p == std::string(Work) + "/out") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || !it->is_directory()) stray.insert(p);
  }
  return stray;
}

}  // namespace fuzzcheck

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0) abort();  // no question is ever answered
  fuzzcheck::EnterSandbox(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzcheck;
  Reader in{data, size};
  int bits = in.Byte();
  Member m;
  m.name = in.Text(in.Byte());
  std::uint32_t compField = in.Bytes(4), sizeField = in.Bytes(4), crcField = in.Bytes(4);
  m.mode = static_cast<std::uint16_t>(in.Bytes(2));
  std::string content = in.Text(in.size);
  m.method = (bits & Deflated) ? 8 : 0;
  m.data = (bits & Deflated) && !(bits & RawData) ? RawDeflate(content) : content;
  m.crc = (bits & CrcGiven)
              ? crcField
              : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                 static_cast<uInt>(content.size())));
  m.compSize = (bits & FieldsGiven) ? compField : static_cast<std::uint32_t>(m.data.size());
  m.size = (bits & FieldsGiven) ? sizeField : static_cast<std::uint32_t>(content.size());
  if (!(bits & ModeGiven)) m.mode = 0100644;
  std::vector<Member> members = {m};
  if (bits & TwoMembers) {
    Member second = m;
    if (!(bits & SameName)) second.name += "/x";
    members.push_back(second);
  }
  {
    std::ofstream a("a.zip", std::ios::binary | std::ios::trunc);
    std::string bytes = Archive(members);
    a.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  bool inside = (bits & InsideDos) != 0;
  if (inside) {
    setenv("BKD_DRIVES", (std::string("C=") + Work).c_str(), 1);
    setenv("BKD_COMMAND_TAIL", "-o a.zip out\\", 1);
  } else {
    unsetenv("BKD_DRIVES");
    unsetenv("BKD_COMMAND_TAIL");
  }
  char arg0[] = "PKUNZIP.EXE", arg1[] = "-o", arg2[] = "a.zip", arg3a[] = "out/", arg3b[] = "out\\";
  char* argv[] = {arg0, arg1, arg2, inside ? arg3b : arg3a, nullptr};
  // On a thread of its own, as a run of its own: what PKUNZIP keeps per
  // thread (open directories, buffers) goes with it.
  int code = 0;
  std::thread run([&] { code = PkunzipMain(4, argv); });
  run.join();
  std::fflush(stdout);

  std::set<std::string> stray = StrayEntries();
  for (const std::string& p : stray) std::fprintf(stderr, "written outside out/: %s\n", p.c_str());
  Check(stray.empty(), "a member written outside the target directory");
  bool plain = PlainName(m.name) && !(bits & (FieldsGiven | CrcGiven | RawData | ModeGiven)) &&
               (!(bits & TwoMembers) || (bits & SameName));
  if (plain && !inside) {
    std::ifstream f(std::string("out/") + m.name, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Check(code == 0, "a plain member not extracted with exit code 0");
    Check(got == content, "a plain member extracted with other content");
  }
  std::error_code ec;
  fs::remove_all("out", ec);
  fs::remove("a.zip", ec);
  return 0;
}
