// PKUNZIP.EXE: extracts, tests and lists ZIP archives.
//
//   PKUNZIP [switches] zipfile [target\] [@list | names...]
//
//   (none) extract, asking before an existing file is replaced
//   -o  extract, replacing existing files    -p  print members (lp)
//   -c  show members on the screen           -cm the same, a page at a time
//   -t  test every member                    -v  list the members
//
// The target directory is the argument right after the archive when it
// ends in a backslash (or slash) or names an existing directory; the
// current directory otherwise. No names, or "*.*", means every member.
// Nothing is ever written outside the target directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/archive/archive_common.h"
#include "tools/archive/member_data.h"
#include "tools/archive/progress.h"
#include "tools/archive/work_pool.h"

extern char** environ;

using namespace archive;

namespace {

enum class Mode { Extract, Print, Screen, Test, View };

struct SwitchEntry {
  const char* text;
  Mode mode;
  bool overwrite;
  bool paged;
};

// The switches PKUNZIP knows (matched ignoring case); -d is accepted and
// changes nothing, as member paths are always recreated.
constexpr SwitchEntry Switches[] = {
    {"o", Mode::Extract, true, false}, {"p", Mode::Print, false, false}, {"c", Mode::Screen, false, false},
    {"cm", Mode::Screen, false, true}, {"t", Mode::Test, false, false},  {"v", Mode::View, false, false},
    {"d", Mode::Extract, false, false},
};


constexpr std::size_t CopyChunk = 1 << 18;
constexpr int PageLines = 24;

// Prints how PKUNZIP is called.
void ShowUsage() {
  OutLine("Usage: PKUNZIP [-o|-p|-c|-cm|-t|-v] zipfile [target\\] [@list | names...]");
  OutLine("  (none) extract, asking before replacing files   -o  replace without asking");
  OutLine("  -p  print members   -c  show members   -cm show them a page at a time");
  OutLine("  -t  test members    -v  list members");
}

// The password last accepted, tried first on the next encrypted member.
struct Passwords {
  std::string last;
  bool have = false;
};

// The text of libzip's last error on the archive, which is then cleared.
std::string TakeArchiveError(zip_t* za) {
  zip_error_t* e = zip_get_error(za);
  int code = zip_error_code_zip(e);
  std::string text = code == ZIP_ER_COMPNOTSUPP   ? "compression method not supported"
                     : code == ZIP_ER_ENCRNOTSUPP ? "encryption method not supported"
                                                  : ZipErrorText(e);
  zip_error_clear(za);
  return text;
}

// Opens a member for reading, asking for the password of an encrypted one
// on the terminal. Null with the reason in *why when it is skipped.
zip_file_t* OpenMember(zip_t* za, zip_uint64_t index, const std::string& name, Passwords& pw, std::string* why) {
  zip_stat_t st;
  if (zip_stat_index(za, index, 0, &st) != 0) {
    *why = TakeArchiveError(za);
    return nullptr;
  }
  bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (!encrypted) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) *why = TakeArchiveError(za);
    return f;
  }
  if (pw.have) {
    zip_file_t* f = zip_fopen_index_encrypted(za, index, 0, pw.last.c_str());
    if (f) return f;
    zip_error_clear(za);
  }
  if (!InputIsTerminal()) {
    *why = "encrypted - skipped (no terminal to ask for the password)";
    return nullptr;
  }
  std::string typed;
  if (!ReadPassword("Password for member " + DisplayName(name) + ": ", &typed) || typed.empty()) {
    *why = Interrupted.load() ? "interrupted" : "encrypted - skipped (no password given)";
    return nullptr;
  }
  zip_file_t* f = zip_fopen_index_encrypted(za, index, 0, typed.c_str());
  if (!f) {
    int code = zip_error_code_zip(zip_get_error(za));
    *why = code == ZIP_ER_WRONGPASSWD ? "incorrect password - skipped" : TakeArchiveError(za);
    zip_error_clear(za);
    return nullptr;
  }
  pw.last = typed;
  pw.have = true;
  return f;
}

// Member data read so far by every thread, for the overall progress of the
// members still under way; and what this thread read of its member.
std::atomic<std::uint64_t> BytesInFlight{0};
thread_local std::uint64_t MemberBytesRead = 0;

// Reads a member to its end, handing each piece to sink; checks CRC (by
// libzip) and size. False with the reason in *why.
template <typename Sink>
bool ReadMember(zip_file_t* f, std::uint64_t expected, Sink&& sink, std::string* why) {
  // One buffer per thread, kept from member to member.
  thread_local std::vector<char> buf(CopyChunk);
  std::uint64_t total = 0;
  for (;;) {
    if (Interrupted.load()) {
      *why = "interrupted";
      return false;
    }
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      zip_error_t* e = zip_file_get_error(f);
      int code = zip_error_code_zip(e);
      *why = code == ZIP_ER_CRC                                    ? "CRC error - damaged"
             : code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA ? "compressed data damaged"
                                                                     : ZipErrorText(e);
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    BytesInFlight.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    MemberBytesRead += static_cast<std::uint64_t>(n);
    if (!sink(buf.data(), static_cast<std::size_t>(n), total)) {
      if (why->empty()) *why = "write failed";
      return false;
    }
  }
  if (total != expected) {
    *why = "size mismatch - damaged";
    return false;
  }
  return true;
}

// Splits a member name into the names of its path below the target.
// False when it would land outside: absolute paths, drive letters and ".."
// parts are refused.
bool SafeParts(const std::string& name, std::vector<std::string>* parts, bool* isDir) {
  parts->clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  *isDir = name.back() == '/' || name.back() == '\\';
  std::size_t i = 0;
  while (i <= name.size()) {
    std::size_t j = name.find_first_of("/\\", i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    i = j + 1;
  }
  return !parts->empty();
}

// The path of the first count parts of a member's path, as shown.
std::string ShownPrefix(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t k = 0; k < count; ++k) path += (k ? "/" : "") + parts[k];
  return DisplayName(path);
}

// Opens the directory that the first count parts of a member's path name
// below the target directory dirFd, one part below the other, making those
// that are missing. No part is ever followed as a symbolic link: a member
// whose path runs through one is refused, so that nothing lands outside the
// target through a link planted there. The descriptor, or -1 with the
// reason in *why (and *throughLink set when a link was in the way).
int OpenMemberDir(int dirFd, const std::vector<std::string>& parts, std::size_t count, std::string* why,
                  bool* throughLink) {
  *throughLink = false;
  int dir = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) {
    *why = std::string("cannot open the target directory: ") + std::strerror(errno);
    return -1;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const char* part = parts[k].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(dir, part, flags);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(dir, part, 0777) != 0 && errno != EEXIST) {
        *why = "cannot make directory " + ShownPrefix(parts, k + 1) + ": " + std::strerror(errno);
        close(dir);
        return -1;
      }
      next = openat(dir, part, flags);
    }
    if (next < 0) {
      int e = errno;
      struct stat st;
      if (fstatat(dir, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        *why = "runs through the symbolic link " + ShownPrefix(parts, k + 1) + " - refused";
        *throughLink = true;
      } else if (e == ENOTDIR || e == ELOOP) {
        *why = "cannot make directory " + ShownPrefix(parts, k + 1) + ": a file of that name exists";
      } else {
        *why = "cannot open directory " + ShownPrefix(parts, k + 1) + ": " + std::strerror(e);
      }
      close(dir);
      return -1;
    }
    close(dir);
    dir = next;
  }
  return dir;
}

// Creates a new, empty temporary file in the directory dirFd, never through
// a link; its name in *name. The descriptor, or -1 with errno set.
int CreateTempFile(int dirFd, std::string* name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    *name = ".pkunzip-";
    for (unsigned char b : random) name->push_back(letters[b % (sizeof letters - 1)]);
    int fd = openat(dirFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The process's file creation mask, read once: reading it means setting it,
// which must not happen while worker threads create files and directories.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// Moves the finished temporary file temp to leaf in dir. An existing file
// there is swapped out in one step and then removed: unlike a rename over
// it, this does not make the file system write the new data out first.
// Falls back to a plain rename where the swap is not available.
bool PutInPlace(int dir, const std::string& temp, const std::string& leaf, bool existed) {
  if (existed) {
    if (renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) == 0) {
      if (unlinkat(dir, temp.c_str(), 0) == 0 || errno != EISDIR) return true;
      // A directory took the file's place meanwhile: put it back.
      renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE);
      errno = EISDIR;
      return false;
    }
    if (errno != EINVAL && errno != ENOENT && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  }
  return renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0;
}

// The permission bits for an extracted file, and whether the member is a
// symbolic link (never created here).
mode_t ModeFor(zip_t* za, zip_uint64_t index, bool* isLink) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  *isLink = false;
  zip_file_get_external_attributes(za, index, 0, &opsys, &attr);
  mode_t mask = ProcessUmask();
  if (opsys == ZIP_OPSYS_UNIX && (attr >> 16) != 0) {
    mode_t mode = static_cast<mode_t>(attr >> 16);
    if (S_ISLNK(mode)) *isLink = true;
    // Set-user-ID, set-group-ID and sticky bits are not restored.
    return mode & 0777;
  }
  mode_t mode = 0666 & ~mask;
  if (attr & 0x01) mode &= static_cast<mode_t>(~0222);
  return mode;
}

enum class Answer { Yes, No, All };

// Asks whether an existing file is to be replaced; no terminal, or the end
// of its input, counts as no.
Answer AskOverwrite(const std::string& shown) {
  if (!InputIsTerminal()) return Answer::No;
  OutText(shown + " exists. Overwrite (y/n/a)? ");
  for (;;) {
    int k = ReadKey();
    if (k < 0 || k == 27 || k == 'n' || k == 'N') {
      OutLine(k < 0 ? "" : "n");
      return Answer::No;
    }
    if (k == 'y' || k == 'Y') {
      OutLine("y");
      return Answer::Yes;
    }
    if (k == 'a' || k == 'A') {
      OutLine("a");
      return Answer::All;
    }
  }
}

// What became of one member.
enum class Trouble {
  None,         // done, or left alone as the user answered
  Skipped,      // skipped or refused, with its reason (a warning)
  Damaged,      // its data or its place in the archive is damaged
  WriteFailed,  // writing it failed (disk full, no permission)
  Interrupted,  // Ctrl-C or a signal stopped the work
  ToMainThread, // a worker left it to the main thread (a question to the user, or data for libzip)
};

struct Outcome {
  Trouble trouble = Trouble::None;
  std::string why;
};

Outcome Fails(Trouble trouble, const std::string& why) { return {trouble, why}; }

// What a worker needs to know of a member, gathered through libzip on the
// main thread before the workers start (they never touch libzip).
struct MemberFacts {
  std::string name;  // UTF-8
  zip_stat_t st{};
  mode_t mode = 0;
  bool isLink = false;
  std::time_t mtime = 0;
  RawMember raw;     // where its data lies, read by offset
};

// The reason given by a worker for a member it leaves to the main thread.
const char LeftToMainThread[] = "left to the main thread";

struct Run {
  zip_t* za = nullptr;  // null on a worker thread
  std::string label;
  std::string host;     // the archive's host path
  int rawFd = -1;       // the archive, for reading members by offset
  const MemberFacts* facts = nullptr;  // the member a worker is on
  std::vector<bool> selected;
  Passwords passwords;
  int failures = 0;
};

// A member's name, details, permission bits and time: from the facts a
// worker was given, else through libzip.
std::string NameOf(Run& r, zip_uint64_t idx) { return r.facts ? r.facts->name : MemberName(r.za, idx); }

int StatOf(Run& r, zip_uint64_t idx, zip_stat_t* st) {
  if (!r.facts) return zip_stat_index(r.za, idx, 0, st);
  *st = r.facts->st;
  return 0;
}

mode_t ModeOf(Run& r, zip_uint64_t idx, bool* isLink) {
  if (!r.facts) return ModeFor(r.za, idx, isLink);
  *isLink = r.facts->isLink;
  return r.facts->mode;
}

std::time_t TimeOf(Run& r, zip_uint64_t idx, const zip_stat_t& st) {
  return r.facts ? r.facts->mtime : MemberTime(r.za, idx, st);
}

// An open member: through libzip, or (on a worker) its data read by offset.
struct MemberReader {
  zip_file_t* file = nullptr;
  RawMember raw;
  int fd = -1;
  explicit operator bool() const { return file || fd >= 0; }
};

// Opens member idx for reading (OpenMember on the main thread). On a worker
// a member whose local header does not match is left to the main thread.
MemberReader OpenReader(Run& r, zip_uint64_t idx, const std::string& name, std::string* why) {
  MemberReader m;
  if (!r.facts) {
    m.file = OpenMember(r.za, idx, name, r.passwords, why);
    return m;
  }
  m.raw = r.facts->raw;
  if (LocateRawData(r.rawFd, m.raw))
    m.fd = r.rawFd;
  else
    *why = LeftToMainThread;
  return m;
}

void CloseReader(MemberReader& m) {
  if (m.file) zip_fclose(m.file);
  m.file = nullptr;
  m.fd = -1;
}

// ReadMember on an open reader.
template <typename Sink>
bool ReadMember(MemberReader& m, std::uint64_t expected, Sink&& sink, std::string* why) {
  if (m.file) return ReadMember(m.file, expected, sink, why);
  std::uint64_t total = 0;
  RawRead res = ReadRawMember(
      m.fd, m.raw,
      [&](const char* data, std::size_t len) {
        total += len;
        BytesInFlight.fetch_add(len, std::memory_order_relaxed);
        MemberBytesRead += len;
        return sink(data, len, total);
      },
      why);
  if (res == RawRead::Ok) return true;
  if (res == RawRead::Stopped) {
    if (Interrupted.load())
      *why = "interrupted";
    else if (why->empty())
      *why = "write failed";
  }
  return false;
}

// How one member is extracted into the target directory targetFd.
struct ExtractSettings {
  int targetFd = -1;
  bool replaceAll = false;  // -o, or "a" answered once
};

// Extracts member idx into the target. Directories of its path are made
// below the target, never through a link; the data goes into a temporary
// file beside its final name that is renamed into place only when complete
// and checked, so that a link or another file at that name is replaced,
// never written through, and a damaged member leaves nothing behind.
Outcome ExtractOne(Run& r, zip_uint64_t idx, ExtractSettings& settings) {
  std::string name = NameOf(r, idx);
  std::string shown = DisplayName(name);
  std::vector<std::string> parts;
  bool isDir = false;
  if (!SafeParts(name, &parts, &isDir)) return Fails(Trouble::Skipped, "would be written outside the target directory - refused");
  std::string why;
  bool throughLink = false;
  if (isDir) {
    int d = OpenMemberDir(settings.targetFd, parts, parts.size(), &why, &throughLink);
    if (d < 0) return Fails(throughLink ? Trouble::Skipped : Trouble::WriteFailed, why);
    close(d);
    return {};
  }
  bool isLink = false;
  mode_t mode = ModeOf(r, idx, &isLink);
  if (isLink) return Fails(Trouble::Skipped, "symbolic link - not extracted");
  int dir = OpenMemberDir(settings.targetFd, parts, parts.size() - 1, &why, &throughLink);
  if (dir < 0) return Fails(throughLink ? Trouble::Skipped : Trouble::WriteFailed, why);
  const std::string& leaf = parts.back();
  struct stat existing;
  bool existed = fstatat(dir, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed) {
    if (S_ISDIR(existing.st_mode)) {
      close(dir);
      return Fails(Trouble::Skipped, "a directory of that name exists - skipped");
    }
    if (!settings.replaceAll) {
      if (!InputIsTerminal()) {
        close(dir);
        OutLine("   Skipping: " + shown + " (exists; use -o to replace)");
        return {};
      }
      if (OutputCaptured()) {
        close(dir);
        return Fails(Trouble::ToMainThread, LeftToMainThread);
      }
      Answer a = AskOverwrite(shown);
      if (Interrupted.load()) {
        close(dir);
        return Fails(Trouble::Interrupted, "interrupted");
      }
      if (a == Answer::No) {
        close(dir);
        OutLine("   Skipping: " + shown);
        return {};
      }
      if (a == Answer::All) settings.replaceAll = true;
    }
  }
  zip_stat_t st;
  StatOf(r, idx, &st);
  MemberReader f = OpenReader(r, idx, name, &why);
  if (!f) {
    close(dir);
    return Fails(why == LeftToMainThread ? Trouble::ToMainThread : Trouble::Skipped, why);
  }
  std::string temp;
  int fd = CreateTempFile(dir, &temp);
  if (fd < 0) {
    why = std::string("cannot create file: ") + std::strerror(errno);
    CloseReader(f);
    close(dir);
    return Fails(Trouble::WriteFailed, why);
  }
  bool verb = st.comp_method == ZIP_CM_STORE;
  std::string head = std::string(verb ? " Extracting: " : "  Inflating: ") + shown;
  bool progress = OutputIsTerminal() && !OutputCaptured() && st.size > (64ULL << 20);
  int shownPct = -1;
  bool writeFailed = false;
  OutText(head);
  bool ok = ReadMember(
      f, st.size,
      [&](const char* data, std::size_t len, std::uint64_t total) {
        std::size_t done = 0;
        while (done < len) {
          ssize_t w = write(fd, data + done, len - done);
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            why = std::string("cannot write: ") + std::strerror(errno);
            writeFailed = true;
            return false;
          }
          done += static_cast<std::size_t>(w);
        }
        if (progress) {
          int pct = static_cast<int>(static_cast<long double>(total) * 100.0L / static_cast<long double>(st.size));
          if (pct != shownPct) {
            shownPct = pct;
            char b[16];
            std::snprintf(b, sizeof b, " %3d%%", pct);
            OutText("\r" + head + b);
          }
        }
        return true;
      },
      &why);
  CloseReader(f);
  if (ok) {
    fchmod(fd, mode);
    std::time_t t = TimeOf(r, idx, st);
    timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    futimens(fd, times);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    writeFailed = true;
    why = std::string("cannot write: ") + std::strerror(errno);
  }
  if (ok && !PutInPlace(dir, temp, leaf, existed)) {
    ok = false;
    writeFailed = true;
    why = std::string("cannot create file: ") + std::strerror(errno);
  }
  if (!ok) unlinkat(dir, temp.c_str(), 0);
  close(dir);
  OutLine(progress ? "\r" + head + "     " : "");
  if (ok) return {};
  if (Interrupted.load()) return Fails(Trouble::Interrupted, "interrupted");
  return Fails(writeFailed ? Trouble::WriteFailed : Trouble::Damaged, why);
}

// ---- Members on every core ------------------------------------------------

// One selected member on its way through the workers.
struct MemberWork {
  zip_uint64_t idx = 0;
  std::uint64_t size = 0;  // uncompressed, for the overall progress
  MemberFacts facts;
  bool serial = false;     // done on the main thread in its turn (libzip)
  bool done = false;       // a worker did it; else the main thread does
  Outcome outcome;
  CapturedOutput output;   // what the worker printed for it
};

// Writes to standard output without flushing: the progress line and the
// member lines are flushed together, a few times a second and at the end.
void WriteBuffered(const std::string& text, void*) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::uint64_t ClockMillis(void*) {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Writes what a worker printed for a member, in order: its lines beside the
// overall progress (the last one counts the member), its complaints on
// standard error.
void WriteCaptured(CapturedOutput& out, Progress& progress) {
  std::vector<std::string> lines;
  std::string pending;
  bool counted = false;
  auto flushLines = [&](bool last) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (last && k + 1 == lines.size()) {
        progress.MemberDone(lines[k]);
        counted = true;
      } else {
        progress.Line(lines[k]);
      }
    }
    lines.clear();
  };
  for (CapturedOutput::Piece& p : out.pieces) {
    if (p.toError) {
      if (!pending.empty()) lines.push_back(pending), pending.clear();
      flushLines(false);
      progress.Clear();
      std::fflush(stdout);
      std::fwrite(p.text.data(), 1, p.text.size(), stderr);
      std::fflush(stderr);
      continue;
    }
    pending += p.text;
    std::size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
      std::size_t end = at > 0 && pending[at - 1] == '\r' ? at - 1 : at;
      lines.push_back(pending.substr(0, end));
      pending.erase(0, at + 1);
    }
  }
  if (!pending.empty()) lines.push_back(pending);
  flushLines(true);
  if (!counted) progress.MemberDone();
  out.pieces.clear();
  out.pieces.shrink_to_fit();
}

// Does one(run, member) for every member of work on all usable cores, the
// workers reading member data by offset (libzip handles are not
// thread-safe), and hands each member to
// finish(member) on the main thread in member order, after writing what it
// printed. A member marked serial, or one that needs a question to the user
// (a worker answers Trouble::ToMainThread), is done on the main thread in its
// turn. The overall progress counts members and bytes. Stops after Ctrl-C.
template <typename One, typename Finish>
void ForEachMember(Run& r, std::vector<MemberWork>& work, One one, Finish finish) {
  std::uint64_t total = 0;
  for (const MemberWork& m : work) total += m.size;
  Progress progress(OutputIsTerminal(), 79, WriteBuffered, ClockMillis, nullptr);
  progress.Start(work.size(), total);
  std::atomic<std::uint64_t> bytesCompleted{0};
  BytesInFlight.store(0);
  std::uint64_t bytesShown = 0;
  auto showBytes = [&] {
    std::uint64_t now = bytesCompleted.load() + BytesInFlight.load();
    if (now > bytesShown) {
      progress.Advance(now - bytesShown);
      bytesShown = now;
    }
  };
  // Counts a member's bytes as done, in place of what was read of it.
  auto completed = [&](const MemberWork& m) {
    bytesCompleted.fetch_add(m.size);
    BytesInFlight.fetch_sub(MemberBytesRead);
    MemberBytesRead = 0;
  };
  unsigned workers = r.rawFd >= 0 ? UsableCores() : 1;
  OrderedRun run;
  run.count = work.size();
  run.workers = workers;
  run.job = [&](unsigned, std::size_t i) {
    MemberWork& m = work[i];
    if (m.serial || Interrupted.load() || workers == 1) return;
    Run mine;
    mine.label = r.label;
    mine.rawFd = r.rawFd;
    mine.facts = &m.facts;
    MemberBytesRead = 0;
    CaptureOutput(&m.output);
    m.outcome = one(mine, m);
    CaptureOutput(nullptr);
    if (m.outcome.trouble == Trouble::ToMainThread) {
      m.output.pieces.clear();
      BytesInFlight.fetch_sub(MemberBytesRead);
      MemberBytesRead = 0;
      return;
    }
    completed(m);
    m.done = true;
  };
  run.deliver = [&](std::size_t i) {
    MemberWork& m = work[i];
    if (m.done) {
      WriteCaptured(m.output, progress);
    } else {
      if (Interrupted.load()) return false;
      progress.Clear();
      std::fflush(stdout);
      MemberBytesRead = 0;
      m.outcome = one(r, m);
      completed(m);
      progress.MemberDone();
    }
    showBytes();
    if (m.outcome.trouble != Trouble::None) {
      progress.Clear();
      std::fflush(stdout);
    }
    finish(m);
    return !Interrupted.load() && m.outcome.trouble != Trouble::Interrupted;
  };
  run.tick = [&] {
    showBytes();
    std::fflush(stdout);
  };
  RunOrdered(run);
  progress.Finish();
  std::fflush(stdout);
}

// The selected members in archive order, with what a worker needs to know
// of each. A member that only libzip reads (encrypted, compressed another
// way, or not found where the central directory says) is marked serial.
std::vector<MemberWork> SelectedWork(Run& r) {
  std::vector<MemberWork> work;
  std::vector<std::uint64_t> offsets;
  zip_int64_t n = zip_get_num_entries(r.za, 0);
  if (r.rawFd >= 0 && (!ReadLocalHeaderOffsets(r.rawFd, &offsets) || offsets.size() != static_cast<std::size_t>(n)))
    offsets.clear();
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_uint64_t idx = static_cast<zip_uint64_t>(i);
    if (!r.selected[idx]) continue;
    MemberWork m;
    m.idx = idx;
    MemberFacts& f = m.facts;
    f.name = MemberName(r.za, idx);
    bool known = zip_stat_index(r.za, idx, 0, &f.st) == 0;
    zip_error_clear(r.za);
    if (known && (f.st.valid & ZIP_STAT_SIZE)) m.size = f.st.size;
    f.mode = ModeFor(r.za, idx, &f.isLink);
    if (known) f.mtime = MemberTime(r.za, idx, f.st);
    const char* raw = zip_get_name(r.za, idx, ZIP_FL_ENC_RAW);
    bool plain = known && (f.st.valid & needed) == needed &&
                 (!(f.st.valid & ZIP_STAT_ENCRYPTION_METHOD) || f.st.encryption_method == ZIP_EM_NONE) &&
                 (f.st.comp_method == ZIP_CM_STORE || f.st.comp_method == ZIP_CM_DEFLATE);
    if (plain && raw && idx < offsets.size()) {
      f.raw.headerAt = offsets[idx];
      f.raw.rawName = raw;
      f.raw.method = static_cast<std::uint16_t>(f.st.comp_method);
      f.raw.compressedSize = f.st.comp_size;
      f.raw.size = f.st.size;
      f.raw.crc = f.st.crc;
    } else {
      m.serial = true;
    }
    work.push_back(std::move(m));
  }
  return work;
}

// Marks the members whose place on disk another member also takes (the same
// name twice, or a file where another member needs a directory): they are
// extracted one after the other on the main thread, so that the outcome is
// the same as extracting in order.
void MarkCollisions(std::vector<MemberWork>& work) {
  std::vector<std::string> paths(work.size());
  std::vector<bool> isDirectory(work.size(), false);
  std::unordered_map<std::string, int> seen;  // path: members at it
  std::unordered_set<std::string> fileAt, dirsNeeded;
  for (std::size_t k = 0; k < work.size(); ++k) {
    std::vector<std::string> parts;
    bool isDir = false;
    if (!SafeParts(work[k].facts.name, &parts, &isDir)) continue;
    std::string path;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      path += (p ? "/" : "") + parts[p];
      if (p + 1 < parts.size() || isDir) dirsNeeded.insert(path);
    }
    paths[k] = path;
    isDirectory[k] = isDir;
    ++seen[path];
    if (!isDir) fileAt.insert(path);
  }
  for (std::size_t k = 0; k < work.size(); ++k) {
    const std::string& path = paths[k];
    if (path.empty()) continue;
    bool clash = seen[path] > 1 || (!isDirectory[k] && dirsNeeded.count(path));
    for (std::size_t at = path.find('/'); !clash && at != std::string::npos; at = path.find('/', at + 1))
      clash = fileAt.count(path.substr(0, at)) > 0;
    work[k].serial = clash;
  }
}

// Extracts the selected members into target.
int ExtractMembers(Run& r, const std::string& target, bool overwrite) {
  ExtractSettings settings;
  settings.replaceAll = overwrite;
  settings.targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (settings.targetFd < 0) {
    Complain("cannot open the target directory: " + std::string(std::strerror(errno)));
    return ExitDiskFull;
  }
  ProcessUmask();
  std::vector<MemberWork> work = SelectedWork(r);
  MarkCollisions(work);
  // "a" answered on the main thread holds for the workers from then on.
  std::atomic<bool> replaceAll{settings.replaceAll};
  ForEachMember(
      r, work,
      [&](Run& run, MemberWork& m) {
        if (OutputCaptured()) {
          ExtractSettings mine = settings;
          mine.replaceAll = replaceAll.load();
          return ExtractOne(run, m.idx, mine);
        }
        Outcome o = ExtractOne(run, m.idx, settings);
        if (settings.replaceAll) replaceAll.store(true);
        return o;
      },
      [&](MemberWork& m) {
        const Outcome& o = m.outcome;
        if (o.trouble == Trouble::None || o.trouble == Trouble::Interrupted) return;
        if (!o.why.empty()) Complain(DisplayName(MemberName(r.za, m.idx)) + ": " + o.why);
        ++r.failures;
      });
  close(settings.targetFd);
  return 0;
}

// Tests member idx by reading it whole and prints its line: Trouble::None
// when it is sound, Damaged, or Skipped when it could not be tested.
Outcome TestOne(Run& r, zip_uint64_t idx) {
  std::string name = NameOf(r, idx);
  std::string shown = DisplayName(name);
  zip_stat_t st;
  if (StatOf(r, idx, &st) != 0) {
    OutLine("    Testing: " + shown + "  " + TakeArchiveError(r.za) + " - damaged");
    return Fails(Trouble::Damaged, "");
  }
  std::string why;
  MemberReader f = OpenReader(r, idx, name, &why);
  if (!f) {
    if (why == LeftToMainThread) return Fails(Trouble::ToMainThread, why);
    bool skipped = why.find("skipped") != std::string::npos || why.find("not supported") != std::string::npos;
    OutLine("    Testing: " + shown + "  " + why + (skipped ? "" : " - damaged"));
    return Fails(skipped ? Trouble::Skipped : Trouble::Damaged, why);
  }
  bool ok = ReadMember(f, st.size, [](const char*, std::size_t, std::uint64_t) { return true; }, &why);
  CloseReader(f);
  if (Interrupted.load()) return Fails(Trouble::Interrupted, "interrupted");
  OutLine("    Testing: " + shown + "  " + (ok ? std::string("OK") : why));
  return ok ? Outcome{} : Fails(Trouble::Damaged, why);
}

// Tests every selected member by reading it whole.
int TestMembers(Run& r) {
  int damaged = 0, untested = 0, tested = 0;
  std::vector<MemberWork> work = SelectedWork(r);
  ForEachMember(
      r, work, [](Run& run, MemberWork& m) { return TestOne(run, m.idx); },
      [&](MemberWork& m) {
        switch (m.outcome.trouble) {
          case Trouble::None:
            ++tested;
            break;
          case Trouble::Skipped:
            ++untested;
            break;
          case Trouble::Interrupted:
            break;
          default:
            ++damaged;
            break;
        }
      });
  if (Interrupted.load()) return ExitInterrupted;
  std::string label = DisplayName(DecodeName(r.label));
  if (damaged == 0 && untested == 0) {
    OutLine("No errors detected in " + label + " (" + std::to_string(tested) + " member(s) tested)");
    return ExitOk;
  }
  std::string summary = std::to_string(damaged) + " damaged member(s) in " + label;
  if (untested > 0) summary += ", " + std::to_string(untested) + " member(s) not tested";
  OutLine(summary);
  return ExitWarning;
}

// Finds a program on PATH; empty when there is none.
std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    i = j + 1;
  }
  return "";
}

// A selected file member of the archive, opened for reading.
struct SelectedFile {
  zip_file_t* file = nullptr;
  std::string shown;
  zip_stat_t st{};
};

// Opens member idx when it is selected and a file; false to pass it over. A
// member that cannot be opened is reported and counted as a failure.
bool OpenSelectedFile(Run& r, zip_uint64_t idx, SelectedFile* m) {
  if (!r.selected[idx]) return false;
  std::string name = MemberName(r.za, idx);
  if (!name.empty() && name.back() == '/') return false;
  m->shown = DisplayName(name);
  zip_stat_index(r.za, idx, 0, &m->st);
  std::string why;
  m->file = OpenMember(r.za, idx, name, r.passwords, &why);
  if (!m->file) {
    Complain(m->shown + ": " + why);
    ++r.failures;
    return false;
  }
  return true;
}

// Sends every selected member to the printer through lp, one job each.
int PrintMembers(Run& r) {
  std::string lp = FindOnPath("lp");
  if (lp.empty()) {
    Complain("no printer (lp) available");
    return ExitWarning;
  }
  zip_int64_t n = zip_get_num_entries(r.za, 0);
  for (zip_int64_t i = 0; i < n && !Interrupted.load(); ++i) {
    SelectedFile m;
    if (!OpenSelectedFile(r, static_cast<zip_uint64_t>(i), &m)) continue;
    zip_file_t* f = m.file;
    const std::string& shown = m.shown;
    const zip_stat_t& st = m.st;
    std::string why;
    int pipefd[2];
    if (pipe(pipefd) != 0) {
      zip_fclose(f);
      Complain(std::string("cannot start lp: ") + std::strerror(errno));
      return ExitWarning;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    char* argv[] = {const_cast<char*>("lp"), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, lp.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[0]);
    if (rc != 0) {
      close(pipefd[1]);
      zip_fclose(f);
      Complain(std::string("cannot start lp: ") + std::strerror(rc));
      return ExitWarning;
    }
    OutLine("   Printing: " + shown);
    bool ok = ReadMember(
        f, st.size,
        [&](const char* data, std::size_t len, std::uint64_t) {
          std::size_t done = 0;
          while (done < len) {
            ssize_t w = write(pipefd[1], data + done, len - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
              why = "the printer did not take the data";
              return false;
            }
            done += static_cast<std::size_t>(w);
          }
          return true;
        },
        &why);
    zip_fclose(f);
    close(pipefd[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      ok = false;
      why = "lp failed";
    }
    if (!ok) {
      Complain(shown + ": " + why);
      ++r.failures;
    }
  }
  return 0;
}

// Writes member text to the screen, a page at a time when paged; control
// characters other than line ends and tabs are shown as '.'.
class ScreenPager {
 public:
  explicit ScreenPager(bool paged) : paged_(paged && InputIsTerminal()) {}
  // False once the user pressed Esc at a page prompt (rest of the member
  // is skipped).
  bool Put(const char* data, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (c == '\n') {
        if (!EndLine()) return false;
        continue;
      }
      if (c == '\r') continue;
      if (c == '\t') {
        do {
          if (!PutCell(" ")) return false;
        } while (column_ % 8 != 0);
        continue;
      }
      if (c < 0x20 || c == 0x7F) {
        if (!PutCell(".")) return false;
        continue;
      }
      if (c < 0x80 || OutputIsCp437()) {
        char s[2] = {static_cast<char>(c), 0};
        if (!PutCell(s)) return false;
        continue;
      }
      // A UTF-8 terminal: whole UTF-8 characters pass, other bytes are
      // shown as their code page 437 characters.
      std::size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
      std::string seq(1, static_cast<char>(c));
      bool good = extra > 0 && i + extra < len;
      for (std::size_t k = 1; good && k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(data[i + k]);
        if ((d & 0xC0) != 0x80) good = false;
        seq.push_back(static_cast<char>(d));
      }
      if (good) {
        i += extra;
        if (!PutCell(seq)) return false;
      } else if (!PutCell(Cp437ToUtf8String(std::string(1, static_cast<char>(c))))) {
        return false;
      }
    }
    return true;
  }
  // Ends the member's last line; false after Esc.
  bool Finish() { return column_ == 0 || EndLine(); }

 private:
  bool PutCell(const std::string& s) {
    if (column_ == 80 && !EndLine()) return false;
    line_ += s;
    ++column_;
    return true;
  }
  bool EndLine() {
    OutLine(line_);
    line_.clear();
    column_ = 0;
    if (++lines_ >= PageLines && paged_) {
      lines_ = 0;
      OutText("-- More -- (a key for the next page, Esc ends this member)");
      int k = ReadKey();
      OutText("\r                                                           \r");
      if (k < 0 || k == 27) return false;
    }
    return true;
  }
  bool paged_;
  std::string line_;
  int column_ = 0;
  int lines_ = 0;
};

// Shows the selected members on the screen (-c, -cm).
int ShowMembers(Run& r, bool paged) {
  ScreenPager pager(paged);
  zip_int64_t n = zip_get_num_entries(r.za, 0);
  for (zip_int64_t i = 0; i < n && !Interrupted.load(); ++i) {
    SelectedFile m;
    if (!OpenSelectedFile(r, static_cast<zip_uint64_t>(i), &m)) continue;
    zip_file_t* f = m.file;
    const std::string& shown = m.shown;
    const zip_stat_t& st = m.st;
    std::string why;
    std::string title = "===== " + shown + " =====\n";
    bool going = pager.Put(title.data(), title.size());
    bool ok = true;
    if (going) {
      bool stoppedByUser = false;
      ok = ReadMember(
          f, st.size,
          [&](const char* data, std::size_t len, std::uint64_t) {
            if (!pager.Put(data, len)) {
              stoppedByUser = true;
              return false;
            }
            return true;
          },
          &why);
      if (stoppedByUser) ok = true;
      else if (ok) pager.Finish();
    }
    zip_fclose(f);
    if (!ok) {
      pager.Finish();
      Complain(shown + ": " + why);
      ++r.failures;
    }
  }
  return 0;
}

// True when an argument right after the archive names the target.
bool IsTargetArgument(const std::string& a) {
  if (a.empty() || a[0] == '@' || HasWildcard(a)) return false;
  if (a.back() == '\\' || a.back() == '/') return true;
  if (a.size() == 2 && a[1] == ':') return true;
  std::string host, error;
  return ResolvePath(a, &host, &error) && IsDirectory(host);
}

// The host directory of a target argument, made when it is not there yet.
bool PrepareTarget(const std::string& given, std::string* host) {
  std::string t = given;
  // "D:\WORK\\" (a typed trailing backslash and the one added) and "D:\WORK\"
  // both mean D:\WORK; a drive root keeps its backslash.
  while (t.size() > 1 && (t.back() == '\\' || t.back() == '/') && !(t.size() == 3 && t[1] == ':')) t.pop_back();
  if (t.size() == 2 && t[1] == ':') t += "\\";
  std::string error;
  if (!ResolvePath(t, host, &error)) {
    Complain("target " + DisplayName(DecodeName(given)) + ": " + error);
    return false;
  }
  if (IsDirectory(*host)) return true;
  // Make the directory and its parents.
  std::string path;
  std::size_t i = 0;
  const std::string& h = *host;
  while (i <= h.size()) {
    std::size_t j = h.find('/', i);
    if (j == std::string::npos) j = h.size();
    path = h.substr(0, j);
    if (!path.empty() && !IsDirectory(path) && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      Complain("cannot make target directory " + DisplayName(DecodeName(given)) + ": " + std::strerror(errno));
      return false;
    }
    i = j + 1;
  }
  OutLine("Created directory " + DisplayName(DecodeName(t)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StartTool("PKUNZIP");
  Mode mode = Mode::Extract;
  bool overwrite = false, paged = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string s = argv[i] + 1;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const SwitchEntry* found = nullptr;
    for (const SwitchEntry& e : Switches)
      if (s == e.text) found = &e;
    if (!found) {
      Complain(std::string("unknown switch ") + argv[i]);
      ShowUsage();
      return ExitUsage;
    }
    if (s == "d") continue;
    mode = found->mode;
    overwrite = overwrite || found->overwrite;
    paged = found->paged;
  }
  if (i >= argc) {
    ShowUsage();
    return ExitUsage;
  }
  std::string label = argv[i++];
  std::string host, error;
  if (!ResolvePath(label, &host, &error)) {
    Complain(error);
    return ExitDamaged;
  }
  if (!FileExists(host)) {
    std::string withExt = WithZipExtension(label), other;
    if (withExt != label && ResolvePath(withExt, &other, &error) && FileExists(other)) {
      label = withExt;
      host = other;
    }
  }
  std::vector<std::string> rest(argv + i, argv + argc);
  std::string targetGiven;
  if (!rest.empty() && IsTargetArgument(rest[0])) {
    targetGiven = rest[0];
    rest.erase(rest.begin());
  }
  std::vector<std::string> names;
  if (!GatherNames(rest, &names)) return ExitUsage;

  std::string shownLabel = DisplayName(DecodeName(label));
  struct stat ast;
  if (stat(host.c_str(), &ast) != 0) {
    Complain(shownLabel + " not found");
    return ExitDamaged;
  }
  if (S_ISDIR(ast.st_mode)) {
    Complain(shownLabel + " is a directory, not a ZIP archive");
    return ExitDamaged;
  }
  int err = 0;
  zip_t* za = zip_open(host.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
      Complain(shownLabel + " is not a ZIP archive, or it is truncated or damaged");
    else
      Complain("cannot open " + shownLabel + ": " + ZipErrorText(err, errno));
    return ExitDamaged;
  }
  Run r;
  r.za = za;
  r.label = label;
  r.host = host;
  r.rawFd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::vector<std::string> unmatched, ambiguous;
  if (names.empty())
    r.selected.assign(count > 0 ? static_cast<std::size_t>(count) : 0, true);
  else
    r.selected = SelectMembers(za, names, &unmatched, &ambiguous);
  for (const std::string& u : unmatched) Complain("no member matches " + DisplayName(DecodeName(u)));
  for (const std::string& a : ambiguous)
    Complain(DisplayName(DecodeName(a)) + " names several members (names outside code page 437) - none taken");
  int code = ExitOk;
  if (mode == Mode::View) {
    WriteListing(za, label, names.empty() ? std::vector<bool>() : r.selected);
  } else if (mode == Mode::Test) {
    OutLine("Testing ZIP: " + shownLabel);
    code = TestMembers(r);
  } else if (mode == Mode::Print) {
    code = PrintMembers(r);
  } else if (mode == Mode::Screen) {
    code = ShowMembers(r, paged);
  } else {
    std::string target = ".";
    bool any = false;
    for (bool b : r.selected) any = any || b;
    if (any && !targetGiven.empty() && !PrepareTarget(targetGiven, &target)) {
      zip_discard(za);
      return ExitUsage;
    }
    OutLine("Extracting ZIP: " + shownLabel);
    code = ExtractMembers(r, target, overwrite);
  }
  zip_discard(za);
  if (r.rawFd >= 0) close(r.rawFd);
  if (Interrupted.load()) {
    Complain("interrupted");
    return ExitInterrupted;
  }
  if (code != ExitOk) return code;
  if (r.failures > 0 || !unmatched.empty() || !ambiguous.empty()) return ExitWarning;
  return ExitOk;
}
