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
#include <libdeflate.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/posix.h"
#include "base/standard_options.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/archive_help.h"
#include "tools/archive/disk_writer.h"
#include "tools/archive/progress.h"
#include "tools/archive/winzip_aes.h"
#include "tools/archive/work_pool.h"
#include "tools/archive/zip_layout.h"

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
    {"o", Mode::Extract, true, false},  {"p", Mode::Print, false, false},
    {"c", Mode::Screen, false, false},  {"cm", Mode::Screen, false, true},
    {"t", Mode::Test, false, false},    {"v", Mode::View, false, false},
    {"d", Mode::Extract, false, false},
};

constexpr std::size_t CopyChunk = 1 << 18;
constexpr int PageLines = 24;

// Prints how PKUNZIP is called, to standard error.
void ShowUsage() {
  PrintUsage("PKUNZIP.EXE", PkunzipHelp);
}

// The password last accepted, tried first on the next encrypted member.
struct Passwords {
  std::string last;
  bool have = false;
};

// What became of one member.
enum class Trouble {
  None,          // done, or left alone as the user answered
  Skipped,       // skipped or refused, with its reason (a warning)
  Damaged,       // its data or its place in the archive is damaged
  WriteFailed,   // writing it failed (disk full, no permission)
  Interrupted,   // Ctrl-C or a signal stopped the work
  ToMainThread,  // a worker left it to the main thread (a question to the user, or data for libzip)
};

// The exit code that a member's trouble asks for.
int ExitFor(Trouble t) {
  switch (t) {
    case Trouble::None:
      return ExitOk;
    case Trouble::Skipped:
      return ExitWarning;
    case Trouble::Damaged:
      return ExitDamaged;
    case Trouble::WriteFailed:
      return ExitDiskFull;
    case Trouble::Interrupted:
      return ExitInterrupted;
    case Trouble::ToMainThread:
      return ExitOk;
  }
  return ExitWarning;
}

struct Outcome {
  Trouble trouble = Trouble::None;
  std::string why;
};

Outcome Fails(Trouble trouble, const std::string& why) {
  return {trouble, why};
}

// What a worker needs to know of a member, gathered through libzip on the
// main thread before the workers start (they never touch libzip).
struct MemberFacts {
  std::string name;     // UTF-8
  zip_stat_t st{};      // with its size and method known
  std::string failure;  // why they could not be told ("... - damaged"); else empty
  mode_t mode = 0;
  bool isLink = false;
  timespec mtime{};
  const MemberLayout* layout = nullptr;
};

// Archive bytes read at once for several members (their data lie side by
// side): a member whose data lie inside is read from here, not the file.
struct ArchiveSpan {
  const std::uint8_t* data = nullptr;
  std::uint64_t start = 0, size = 0;
};

// The reason given by a worker for a member it leaves to the main thread.
const char LeftToMainThread[] = "left to the main thread";

struct Run {
  bool onMain = false;                 // the main thread's run (it may ask and use libzip)
  zip_t* za = nullptr;                 // opened on the main thread once a member needs libzip
  bool zaTried = false;                // opening it was tried
  std::string openError;               // why it could not be opened
  std::string host;                    // the archive's host path
  const ZipDirectory* dir = nullptr;   // every member, in the central directory's order
  const MemberFacts* facts = nullptr;  // the member under way
  int archiveFd = -1;                  // the archive, for members read raw
  const ArchiveSpan* span = nullptr;   // the worker's bytes read ahead, if any
  std::string label;
  std::vector<bool> selected;
  Passwords passwords;
  int exitCode = ExitOk;  // the gravest trouble so far
};

// Counts a member's trouble towards the exit code.
void Note(Run& r, Trouble t) {
  r.exitCode = std::max(r.exitCode, ExitFor(t));
}

// The text of libzip's last error on the archive, which is then cleared.
std::string TakeArchiveError(zip_t* za) {
  zip_error_t* e = zip_get_error(za);
  std::string text = ZipErrorText(e);
  zip_error_clear(za);
  return text;
}

// The name of a compression method for messages.
std::string MethodText(std::uint16_t method) {
  struct Known {
    std::uint16_t id;
    const char* name;
  };
  static constexpr Known names[] = {{0, "Stored"},     {1, "Shrunk"},
                                    {2, "Reduced"},    {3, "Reduced"},
                                    {4, "Reduced"},    {5, "Reduced"},
                                    {6, "Imploded"},   {8, "Deflate"},
                                    {9, "Deflate64"},  {10, "PKWARE DCL Imploded"},
                                    {12, "bzip2"},     {14, "LZMA"},
                                    {18, "IBM TERSE"}, {19, "IBM LZ77"},
                                    {93, "Zstandard"}, {95, "XZ"},
                                    {96, "JPEG"},      {97, "WavPack"},
                                    {98, "PPMd"}};
  for (const Known& k : names)
    if (k.id == method) return std::string(k.name) + " (" + std::to_string(method) + ")";
  return "number " + std::to_string(method);
}

std::string Unsupported(std::uint16_t method) {
  return "compression method " + MethodText(method) + " not supported - skipped";
}

// A member's data as they are read: stored or inflated, decrypted, and
// checked (CRC, authentication) when the end is reached.
class MemberStream {
 public:
  virtual ~MemberStream() = default;
  // Up to len bytes of the member into buf: their number, 0 at the end,
  // or -1 with the reason in *why and its kind in *trouble.
  virtual zip_int64_t Read(char* buf, std::size_t len, std::string* why, Trouble* trouble) = 0;
  // Ends the reading once the data are all read; false with the reason in
  // *why when what reads them reports an error only now.
  virtual bool Finish(std::string*) { return true; }
};

// A member read through libzip, which checks its CRC.
class LibzipStream : public MemberStream {
 public:
  explicit LibzipStream(zip_file_t* f) : f_(f) {}
  ~LibzipStream() override {
    if (f_) zip_fclose(f_);
  }
  bool Finish(std::string* why) override {
    int code = zip_fclose(f_);
    f_ = nullptr;
    if (code == 0) return true;
    *why = ZipErrorText(code) + " - damaged";
    return false;
  }
  zip_int64_t Read(char* buf, std::size_t len, std::string* why, Trouble* trouble) override {
    zip_int64_t n = zip_fread(f_, buf, len);
    if (n >= 0) return n;
    zip_error_t* e = zip_file_get_error(f_);
    int code = zip_error_code_zip(e);
    *why = code == ZIP_ER_CRC                                      ? "CRC error - damaged"
           : code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA ? "compressed data damaged"
                                                                   : ZipErrorText(e) + " - damaged";
    *trouble = Trouble::Damaged;
    return -1;
  }

 private:
  zip_file_t* f_;
};

// A WinZip AES member, read raw from the archive and decrypted here
// (libzip checks the CRC that AE-2 leaves zero): the data are
// authenticated at their end, and inflated or stored.
class AesStream : public MemberStream {
 public:
  // layout: the member; field: its AES field; the decrypter started with
  // the password.
  AesStream(int fd, const MemberLayout& layout, const AesField& field,
            const AesDecrypter& decrypter)
      : fd_(fd), field_(field), decrypter_(decrypter), expectedCrc_(layout.crc) {
    std::size_t head = AesSaltLength(field.strength) + AesCheckLength;
    at_ = layout.dataOffset + head;
    left_ = layout.compSize - head - AesCodeLength;
    codeAt_ = at_ + left_;
    if (field_.method == ZIP_CM_DEFLATE) inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~AesStream() override {
    if (inflating_) inflateEnd(&z_);
  }
  zip_int64_t Read(char* buf, std::size_t len, std::string* why, Trouble* trouble) override {
    *trouble = Trouble::Damaged;
    if (field_.method == ZIP_CM_DEFLATE && !inflating_) {
      *why = "cannot start inflating";
      return -1;
    }
    std::size_t made = 0;
    while (made == 0 && !ended_) {
      if (field_.method == ZIP_CM_STORE) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, len));
        if (n == 0) {
          ended_ = true;
          break;
        }
        if (!Take(reinterpret_cast<std::uint8_t*>(buf), n, why)) return -1;
        made = n;
        break;
      }
      if (z_.avail_in == 0 && left_ > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, sizeof in_));
        if (!Take(in_, n, why)) return -1;
        z_.next_in = in_;
        z_.avail_in = static_cast<uInt>(n);
      }
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
      int rc = inflate(&z_, Z_NO_FLUSH);
      made = static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - buf);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && made > 0)) {
        *why = "compressed data damaged";
        return -1;
      } else if (made == 0 && z_.avail_in == 0 && left_ == 0) {
        *why = "compressed data cut short - damaged";
        return -1;
      }
    }
    crc_ = static_cast<std::uint32_t>(
        crc32(crc_, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(made)));
    if (made > 0) return static_cast<zip_int64_t>(made);
    // The end: the authentication code over all encrypted data, and the
    // CRC where AE-1 keeps it.
    while (left_ > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, sizeof in_));
      if (!Take(in_, n, why)) return -1;
    }
    std::string code(AesCodeLength, '\0');
    if (!ReadAllAt(fd_, code.data(), code.size(), static_cast<off_t>(codeAt_))) {
      *why = "archive cut short - damaged";
      return -1;
    }
    if (!decrypter_.Authentic(code)) {
      *why = "authentication failed - damaged";
      return -1;
    }
    if (field_.version == 1 && crc_ != expectedCrc_) {
      *why = "CRC error - damaged";
      return -1;
    }
    return 0;
  }

 private:
  // Reads and decrypts the next n encrypted bytes.
  bool Take(std::uint8_t* out, std::size_t n, std::string* why) {
    if (!ReadAllAt(fd_, out, n, static_cast<off_t>(at_))) {
      *why = "archive cut short - damaged";
      return false;
    }
    decrypter_.Decrypt(out, n);
    at_ += n;
    left_ -= n;
    return true;
  }

  int fd_;
  AesField field_;
  AesDecrypter decrypter_;
  std::uint32_t expectedCrc_;
  std::uint32_t crc_ = 0;
  std::uint64_t at_ = 0, left_ = 0, codeAt_ = 0;
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
  std::uint8_t in_[1 << 16];
};

// A member stored or deflated without encryption, read from the archive by
// offset (pread: worker threads read at once without libzip, whose handles
// are not thread-safe) and checked against its size and CRC. A small
// deflated member is inflated whole by libdeflate, a larger one streams
// through zlib.
class RawStream : public MemberStream {
 public:
  RawStream(int fd, const MemberLayout& layout, const ArchiveSpan* span = nullptr)
      : fd_(fd), layout_(layout), span_(span), at_(layout.dataOffset), left_(layout.compSize) {}
  ~RawStream() override {
    if (inflating_) inflateEnd(&z_);
  }
  zip_int64_t Read(char* buf, std::size_t len, std::string* why, Trouble* trouble) override {
    *trouble = Trouble::Damaged;
    std::size_t made = 0;
    if (layout_.method == ZIP_CM_STORE) {
      made = static_cast<std::size_t>(std::min<std::uint64_t>(left_, len));
      if (made > 0 && !Take(reinterpret_cast<std::uint8_t*>(buf), made, why)) return -1;
    } else if (layout_.size <= WholeLimit && layout_.compSize <= 2 * WholeLimit) {
      if (!inflatedWhole_ && !InflateWhole(why)) return -1;
      made = static_cast<std::size_t>(std::min<std::uint64_t>(wholeLeft_, len));
      if (made > 0)
        std::memcpy(buf, WholeOut().data() + wholeAt_, made);  // an empty member has no buffer
      wholeAt_ += made;
      wholeLeft_ -= made;
    } else if (!Inflate(buf, len, &made, why)) {
      return -1;
    }
    produced_ += made;
    if (produced_ > layout_.size) {
      *why = "size mismatch - damaged";
      return -1;
    }
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, buf, made));
    if (made > 0) return static_cast<zip_int64_t>(made);
    if (crc_ != layout_.crc) {
      *why = "CRC error - damaged";
      return -1;
    }
    return 0;
  }

 private:
  static constexpr std::uint64_t WholeLimit = 1 << 20;

  // The buffers and decompressor of whole members, one set per thread.
  static std::vector<std::uint8_t>& WholeIn() {
    thread_local std::vector<std::uint8_t> in;
    return in;
  }
  static std::vector<std::uint8_t>& WholeOut() {
    thread_local std::vector<std::uint8_t> out;
    return out;
  }
  // The input buffer of streamed members, one per thread (a member that is
  // no more than a few bytes costs no buffer of its own).
  static constexpr std::size_t InSize = 1 << 16;
  static std::uint8_t* InBuffer() {
    thread_local std::vector<std::uint8_t> in(InSize);
    return in.data();
  }
  static libdeflate_decompressor* Decompressor() {
    struct Owner {
      libdeflate_decompressor* d = libdeflate_alloc_decompressor();
      ~Owner() {
        if (d) libdeflate_free_decompressor(d);
      }
    };
    thread_local Owner owner;
    return owner.d;
  }

  bool InflateWhole(std::string* why) {
    inflatedWhole_ = true;
    std::vector<std::uint8_t>& in = WholeIn();
    std::vector<std::uint8_t>& out = WholeOut();
    std::size_t compSize = static_cast<std::size_t>(layout_.compSize),
                size = static_cast<std::size_t>(layout_.size);
    if (in.size() < compSize) in.resize(compSize);
    if (out.size() < size) out.resize(size);
    if (!Take(in.data(), compSize, why)) return false;
    libdeflate_decompressor* d = Decompressor();
    if (!d) {
      *why = "cannot start inflating";
      return false;
    }
    std::size_t got = 0;
    libdeflate_result res =
        libdeflate_deflate_decompress(d, in.data(), compSize, out.data(), size, &got);
    if (res == LIBDEFLATE_INSUFFICIENT_SPACE || (res == LIBDEFLATE_SUCCESS && got != size)) {
      *why = "size mismatch - damaged";
      return false;
    }
    if (res != LIBDEFLATE_SUCCESS) {
      *why = "compressed data damaged";
      return false;
    }
    wholeAt_ = 0;
    wholeLeft_ = got;
    return true;
  }

  // The next inflated bytes of a larger member into buf.
  bool Inflate(char* buf, std::size_t len, std::size_t* made, std::string* why) {
    if (!inflating_ && !ended_) {
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
        *why = "cannot start inflating";
        return false;
      }
      inflating_ = true;
    }
    while (*made == 0 && !ended_) {
      if (z_.avail_in == 0 && left_ > 0) {
        std::uint8_t* in = InBuffer();
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, InSize));
        if (!Take(in, n, why)) return false;
        z_.next_in = in;
        z_.avail_in = static_cast<uInt>(n);
      }
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
      int rc = inflate(&z_, Z_NO_FLUSH);
      *made = static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - buf);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && *made > 0)) {
        *why = "compressed data damaged";
        return false;
      } else if (*made == 0 && z_.avail_in == 0 && left_ == 0) {
        *why = "compressed data cut short - damaged";
        return false;
      }
    }
    return true;
  }

  // Reads the next n bytes of the member's data.
  bool Take(std::uint8_t* out, std::size_t n, std::string* why) {
    if (n == 0) return true;  // out may be the null data of an empty buffer
    if (n <= left_ && span_ && at_ >= span_->start && n <= span_->size &&
        at_ - span_->start <= span_->size - n) {
      std::memcpy(out, span_->data + (at_ - span_->start), n);
    } else if (n > left_ || !ReadAllAt(fd_, out, n, static_cast<off_t>(at_))) {
      *why = "archive cut short - damaged";
      return false;
    }
    at_ += n;
    left_ -= n;
    return true;
  }

  int fd_;
  const MemberLayout& layout_;
  const ArchiveSpan* span_;
  std::uint64_t at_, left_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool inflatedWhole_ = false;
  std::size_t wholeAt_ = 0, wholeLeft_ = 0;
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
};

// Tries passwords on an encrypted member: the one last accepted, else one
// asked for on the terminal. attempt(password, &wrong) opens the member or
// says whether the password was wrong. Null with the reason when skipped.
template <typename Attempt>
std::unique_ptr<MemberStream> WithPassword(const std::string& name, Passwords& pw,
                                           Attempt&& attempt, std::string* why, Trouble* trouble) {
  bool wrong = false;
  if (pw.have) {
    if (auto s = attempt(pw.last, &wrong, why)) return s;
    if (!wrong) {
      *trouble = Trouble::Damaged;
      return nullptr;
    }
  }
  *trouble = Trouble::Skipped;
  if (!InputIsTerminal()) {
    *why = "encrypted - skipped (no terminal to ask for the password)";
    return nullptr;
  }
  std::string typed;
  if (!ReadPassword("Password for member " + DisplayName(name) + ": ", &typed) || typed.empty()) {
    if (Interrupted.load()) *trouble = Trouble::Interrupted;
    *why = Interrupted.load() ? "interrupted" : "encrypted - skipped (no password given)";
    return nullptr;
  }
  wrong = false;
  auto s = attempt(typed, &wrong, why);
  if (!s) {
    if (wrong)
      *why = "incorrect password - skipped";
    else
      *trouble = Trouble::Damaged;
    return nullptr;
  }
  pw.last = typed;
  pw.have = true;
  return s;
}

// libzip's handle on the archive, opened on the main thread when a member
// first needs it (encrypted the traditional way, or compressed by another
// method than store and deflate); null with the reason in *why.
zip_t* ArchiveHandle(Run& r, std::string* why) {
  if (!r.zaTried) {
    r.zaTried = true;
    int err = 0;
    std::uint64_t shift = 0;
    r.za = OpenArchiveForReading(r.host, &shift, &err);
    if (!r.za) r.openError = ZipErrorText(err, errno) + " - damaged";
  }
  if (!r.za) *why = r.openError;
  return r.za;
}

// Opens a member for reading, asking for the password of an encrypted one
// on the terminal. Null with the reason in *why and its kind in *trouble
// when it is not read: refused for its place in the archive, in a method
// we do not read, or without the right password.
std::unique_ptr<MemberStream> OpenMember(Run& r, zip_uint64_t index, const std::string& name,
                                         const zip_stat_t& st, const MemberLayout& layout,
                                         std::string* why, Trouble* trouble) {
  *trouble = Trouble::Damaged;
  if (!layout.refusal.empty()) {
    *why = layout.refusal;
    return nullptr;
  }
  if (layout.method == AesMethod) {
    AesField field;
    if (!ReadAesField(layout.centralExtra, &field) && !ReadAesField(layout.localExtra, &field)) {
      *why = "AES encrypted, but its AES field is missing - damaged";
      return nullptr;
    }
    if (field.method != ZIP_CM_STORE && field.method != ZIP_CM_DEFLATE) {
      *trouble = Trouble::Skipped;
      *why = Unsupported(field.method);
      return nullptr;
    }
    std::size_t saltLen = AesSaltLength(field.strength);
    if (layout.compSize < AesOverhead(field.strength)) {
      *why = "AES data cut short - damaged";
      return nullptr;
    }
    std::string head(saltLen + AesCheckLength, '\0');
    if (!ReadAllAt(r.archiveFd, head.data(), head.size(), static_cast<off_t>(layout.dataOffset))) {
      *why = "archive cut short - damaged";
      return nullptr;
    }
    auto attempt = [&](const std::string& password, bool* wrong,
                       std::string*) -> std::unique_ptr<MemberStream> {
      AesDecrypter d;
      if (!d.Start(field.strength, password, head.substr(0, saltLen), head.substr(saltLen))) {
        *wrong = true;
        return nullptr;
      }
      return std::make_unique<AesStream>(r.archiveFd, layout, field, d);
    };
    return WithPassword(name, r.passwords, attempt, why, trouble);
  }
  if (!zip_compression_method_supported(static_cast<zip_int32_t>(layout.method), 0)) {
    *trouble = Trouble::Skipped;
    *why = Unsupported(layout.method);
    return nullptr;
  }
  bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (!encrypted && (layout.method == ZIP_CM_STORE || layout.method == ZIP_CM_DEFLATE))
    return std::make_unique<RawStream>(r.archiveFd, layout);
  zip_t* za = ArchiveHandle(r, why);
  if (!za) return nullptr;
  if (!encrypted) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) {
      *why = TakeArchiveError(za) + " - damaged";
      return nullptr;
    }
    return std::make_unique<LibzipStream>(f);
  }
  if (!zip_encryption_method_supported(st.encryption_method, 0)) {
    *trouble = Trouble::Skipped;
    *why = "encryption method not supported - skipped";
    return nullptr;
  }
  auto attempt = [&](const std::string& password, bool* wrong,
                     std::string* reason) -> std::unique_ptr<MemberStream> {
    zip_file_t* f = zip_fopen_index_encrypted(za, index, 0, password.c_str());
    if (f) return std::make_unique<LibzipStream>(f);
    *wrong = zip_error_code_zip(zip_get_error(za)) == ZIP_ER_WRONGPASSWD;
    *reason = TakeArchiveError(za) + " - damaged";
    return nullptr;
  };
  return WithPassword(name, r.passwords, attempt, why, trouble);
}

// Member data read so far by every thread, for the overall progress of the
// members still under way; and what this thread read of its member.
std::atomic<std::uint64_t> BytesInFlight{0};
thread_local std::uint64_t MemberBytesRead = 0;

// Reads a member to its end, handing each piece to sink; the stream checks
// CRC and authentication, this the size. False with the reason in *why and
// its kind in *trouble (a failing sink sets its own).
template <typename Sink>
bool ReadMember(MemberStream& f, std::uint64_t expected, Sink&& sink, std::string* why,
                Trouble* trouble) {
  // One buffer per thread, kept from member to member.
  thread_local std::vector<char> buf(CopyChunk);
  std::uint64_t total = 0;
  for (;;) {
    if (Interrupted.load()) {
      *why = "interrupted";
      *trouble = Trouble::Interrupted;
      return false;
    }
    zip_int64_t n = f.Read(buf.data(), buf.size(), why, trouble);
    if (n < 0) return false;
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
    *trouble = Trouble::Damaged;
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
  // The host's calls end a name at a zero byte: "..\0x" would be "..".
  if (name.find('\0') != std::string::npos) return false;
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

// The permission bits for an extracted file or directory into *mode, as
// unzip gives them (the stored Unix mode, else the umask's), and whether the
// member is a symbolic link, from the host that made it (opsys) and its
// external attributes.
void ModeFor(std::uint8_t opsys, std::uint32_t attr, mode_t* mode, bool* isLink) {
  *isLink = false;
  if (opsys == ZIP_OPSYS_UNIX && (attr >> 16) != 0) {
    mode_t m = static_cast<mode_t>(attr >> 16);
    if (S_ISLNK(m)) *isLink = true;
    // Set-user-ID, set-group-ID and sticky bits are not restored.
    *mode = m & 0777;
    return;
  }
  // Made elsewhere: what a new file (or directory) here gets, without
  // write permission when it is read-only.
  *mode = ((attr & 0x10) ? 0777 : 0666) & ~ProcessUmask();
  if (attr & 0x01) *mode &= static_cast<mode_t>(~0222);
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

// A member's name as PKUNZIP uses it (UTF-8, or its stored bytes).
std::string NameOf(const ZipDirectory& dir, std::size_t i) {
  return MemberNameOf(dir.RawName(i), dir.Flags(i), static_cast<std::uint8_t>(dir.MadeBy(i) >> 8),
                      dir.CentralExtra(i));
}

// What libzip would give as the member's status: sizes, CRC, method (an
// AES member's own, from its field) and encryption.
zip_stat_t StatOf(const ZipDirectory& dir, std::size_t i, std::time_t mtime) {
  zip_stat_t st;
  zip_stat_init(&st);
  st.index = i;
  st.size = dir.Size(i);
  st.comp_size = dir.CompSize(i);
  st.crc = dir.Crc(i);
  st.mtime = mtime;
  st.comp_method = dir.Method(i);
  std::uint16_t flags = dir.Flags(i);
  st.encryption_method = (flags & 1) == 0      ? ZIP_EM_NONE
                         : (flags & 0x40) != 0 ? ZIP_EM_UNKNOWN
                                               : ZIP_EM_TRAD_PKWARE;
  AesField field;
  if (dir.Method(i) == AesMethod && ReadAesField(std::string(dir.CentralExtra(i)), &field)) {
    st.comp_method = field.method;
    st.encryption_method = field.strength == 1   ? ZIP_EM_AES_128
                           : field.strength == 2 ? ZIP_EM_AES_192
                                                 : ZIP_EM_AES_256;
  }
  st.valid = ZIP_STAT_INDEX | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
             ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
  return st;
}

// What the central directory tells of member idx, on any thread: its name,
// status, mode, and (with needTime, for a member whose layout is sound: a
// refused member's local header may be what is wrong) its time; *layout
// gets its layout and f->layout points to it.
void GatherFacts(const Run& r, std::size_t idx, bool needTime, MemberFacts* f,
                 MemberLayout* layout) {
  const ZipDirectory& dir = *r.dir;
  *layout = dir.Layout(r.archiveFd, idx, dir.Method(idx) == AesMethod);
  f->layout = layout;
  f->name = NameOf(dir, idx);
  ModeFor(static_cast<std::uint8_t>(dir.MadeBy(idx) >> 8), dir.ExternalAttributes(idx), &f->mode,
          &f->isLink);
  if (needTime && layout->refusal.empty())
    f->mtime.tv_sec = MemberTimeOf(dir, r.archiveFd, idx, nullptr, &f->mtime.tv_nsec);
  f->st = StatOf(dir, idx, f->mtime.tv_sec);
}

// The name of a member for messages, also when libzip could not give it.
std::string ShownName(const MemberFacts& f, zip_uint64_t idx) {
  return f.name.empty() && !f.failure.empty() ? "member " + std::to_string(idx + 1)
                                              : DisplayName(f.name);
}

// Opens member idx for reading: OpenMember on the main thread; on a worker
// (which only gets members stored or deflated without encryption) the data
// read by offset.
std::unique_ptr<MemberStream> OpenReader(Run& r, zip_uint64_t idx, const std::string& name,
                                         std::string* why, Trouble* trouble) {
  if (r.onMain) return OpenMember(r, idx, name, r.facts->st, *r.facts->layout, why, trouble);
  if (!r.facts->layout->refusal.empty()) {
    *trouble = Trouble::Damaged;
    *why = r.facts->layout->refusal;
    return nullptr;
  }
  return std::make_unique<RawStream>(r.archiveFd, *r.facts->layout, r.span);
}

// How one member is extracted into the target.
struct ExtractSettings {
  ExtractTarget* target = nullptr;
  bool replaceAll = false;  // -o, or "a" answered once
};

// Readies the file of a member whose path is parts: Done to go on, or the
// member's outcome in *out (left alone as the user answered, skipped,
// failed, or left to the main thread for the question).
Placing ReadyFile(OutputFile& file, const std::vector<std::string>& parts, const std::string& shown,
                  ExtractSettings& settings, Outcome* out) {
  std::string why;
  Placing p = file.Prepare(*settings.target, parts, settings.replaceAll, &why);
  if (p == Placing::Exists) {
    if (!InputIsTerminal()) {
      // No one to ask: the file is kept, as without -o it would be
      // unless the user says otherwise; not a fault.
      OutLine("   Skipping: " + shown + " (exists; use -o to replace)");
      return p;
    }
    if (OutputCaptured()) {
      *out = Fails(Trouble::ToMainThread, LeftToMainThread);
      return p;
    }
    Answer a = AskOverwrite(shown);
    if (Interrupted.load()) {
      *out = Fails(Trouble::Interrupted, "interrupted");
      return p;
    }
    if (a == Answer::No) {
      OutLine("   Skipping: " + shown);
      return p;
    }
    if (a == Answer::All) settings.replaceAll = true;
    p = file.Prepare(*settings.target, parts, true, &why);
  }
  if (p == Placing::Skipped) *out = Fails(Trouble::Skipped, why);
  if (p == Placing::Failed) *out = Fails(Trouble::WriteFailed, why);
  return p;
}

// Streams member f (of size bytes, its line headed head) into file, with a
// percentage on a terminal for a big member. False with the reason in
// *why and its kind in *trouble.
bool StreamMember(MemberStream& f, std::uint64_t size, const std::string& head, OutputFile& file,
                  std::string* why, Trouble* trouble) {
  bool progress = OutputIsTerminal() && !OutputCaptured() && size > (64ULL << 20);
  int shownPct = -1;
  OutText(head);
  bool ok = ReadMember(
      f, size,
      [&](const char* data, std::size_t len, std::uint64_t total) {
        if (!file.Write(data, len, why)) {
          *trouble = Trouble::WriteFailed;
          return false;
        }
        if (!progress) return true;
        int pct = static_cast<int>(static_cast<long double>(total) * 100.0L /
                                   static_cast<long double>(size));
        if (pct != shownPct) {
          shownPct = pct;
          char b[16];
          std::snprintf(b, sizeof b, " %3d%%", pct);
          OutText("\r" + head + b);
        }
        return true;
      },
      why, trouble);
  if (ok && !f.Finish(why)) {
    ok = false;
    *trouble = Trouble::Damaged;
  }
  OutLine(progress ? "\r" + head + "     " : "");
  return ok;
}

// The longest link target taken from a member.
constexpr std::size_t LinkTargetLimit = 4095;

// Reads the target of link member idx into *target. False with the reason
// in *why and its kind in *trouble.
bool ReadLinkTarget(Run& r, zip_uint64_t idx, std::string* target, std::string* why,
                    Trouble* trouble) {
  const MemberFacts& facts = *r.facts;
  if (facts.st.size == 0 || facts.st.size > LinkTargetLimit) {
    *why = "symbolic link with a target of " + std::to_string(facts.st.size) + " bytes - skipped";
    *trouble = Trouble::Skipped;
    return false;
  }
  std::unique_ptr<MemberStream> f = OpenReader(r, idx, facts.name, why, trouble);
  if (!f) return false;
  target->clear();
  bool ok = ReadMember(
      *f, facts.st.size,
      [&](const char* data, std::size_t len, std::uint64_t) {
        target->append(data, len);
        return true;
      },
      why, trouble);
  if (ok && !f->Finish(why)) {
    *trouble = Trouble::Damaged;
    return false;
  }
  if (ok && target->find('\0') != std::string::npos) {
    *why = "symbolic link whose target holds a NUL byte - skipped";
    *trouble = Trouble::Skipped;
    return false;
  }
  return ok;
}

// Extracts link member idx, whose path is parts, as a symbolic link to its
// stored target. Nothing is ever written through it afterwards: the walk of
// a later member's path refuses links, and a later member of its name
// replaces it.
Outcome ExtractLink(Run& r, zip_uint64_t idx, const std::vector<std::string>& parts,
                    ExtractSettings& settings) {
  std::string shown = DisplayName(r.facts->name);
  OutputFile file;
  Outcome out;
  if (ReadyFile(file, parts, shown, settings, &out) != Placing::Done) return out;
  std::string target, why;
  Trouble trouble = Trouble::None;
  if (!ReadLinkTarget(r, idx, &target, &why, &trouble)) {
    if (Interrupted.load()) return Fails(Trouble::Interrupted, "interrupted");
    return Fails(trouble, why);
  }
  OutLine("    Linking: " + shown + " -> " + DisplayName(target));
  Placing p = file.PlaceLink(target, &why);
  if (p == Placing::Done) return {};
  return Fails(p == Placing::Skipped ? Trouble::Skipped : Trouble::WriteFailed, why);
}

// Extracts member idx into the target. Directories of its path are made
// below the target, never through a link; the data go into a new file
// that takes its name only when complete and checked, so that a link or
// another file at that name is replaced, never written through, and a
// damaged member leaves nothing behind.
Outcome ExtractOne(Run& r, zip_uint64_t idx, ExtractSettings& settings) {
  const MemberFacts& facts = *r.facts;
  std::string shown = DisplayName(facts.name);
  if (!facts.layout->refusal.empty()) return Fails(Trouble::Damaged, facts.layout->refusal);
  if (!facts.failure.empty()) return Fails(Trouble::Damaged, facts.failure);
  std::vector<std::string> parts;
  bool isDir = false;
  if (!SafeParts(facts.name, &parts, &isDir))
    return Fails(Trouble::Skipped, "would be written outside the target directory - refused");
  std::string why;
  if (isDir) {
    Placing p = settings.target->MakeDirectory(parts, facts.mode, facts.mtime, &why);
    if (p == Placing::Done) return {};
    return Fails(p == Placing::Skipped ? Trouble::Skipped : Trouble::WriteFailed, why);
  }
  if (facts.isLink) return ExtractLink(r, idx, parts, settings);
  OutputFile file;
  Outcome out;
  if (ReadyFile(file, parts, shown, settings, &out) != Placing::Done) return out;
  Trouble trouble = Trouble::None;
  std::unique_ptr<MemberStream> f = OpenReader(r, idx, facts.name, &why, &trouble);
  if (!f) return Fails(trouble, why);
  Placing p = file.Create(facts.mode, &why);
  if (p != Placing::Done)
    return Fails(p == Placing::Skipped ? Trouble::Skipped : Trouble::WriteFailed, why);
  bool stored = facts.st.comp_method == ZIP_CM_STORE;
  std::string head = std::string(stored ? " Extracting: " : "  Inflating: ") + shown;
  bool ok = StreamMember(*f, facts.st.size, head, file, &why, &trouble);
  f.reset();
  if (!ok) {
    file.Abort();
    if (Interrupted.load()) return Fails(Trouble::Interrupted, "interrupted");
    return Fails(trouble, why);
  }
  std::string warning;  // the file is there, but not quite as archived
  p = file.Commit(facts.mtime, &warning, &why);
  if (p == Placing::Skipped) return Fails(Trouble::Skipped, why);
  if (p == Placing::Failed) return Fails(Trouble::WriteFailed, why);
  return warning.empty() ? Outcome{} : Fails(Trouble::Skipped, warning);
}

// ---- Members on every core ------------------------------------------------

// One selected member on its way through the workers: a slot of the
// window of members under way, filled when a worker takes the member.
struct MemberWork {
  zip_uint64_t idx = 0;
  std::uint64_t size = 0;  // uncompressed, for the overall progress
  MemberFacts facts;
  MemberLayout layout;
  bool serial = false;  // done on the main thread in its turn (libzip)
  bool done = false;    // a worker did it; else the main thread does
  Outcome outcome;
  CapturedOutput output;  // what the worker printed for it
};

// The selected members in archive order, and those of them that the main
// thread does in its turn; a few bytes a member, so that a million
// members cost a few megabytes, not their facts.
struct WorkList {
  std::vector<std::uint32_t> members;
  std::vector<bool> serial;  // by position in members
  std::uint64_t total = 0;   // their uncompressed bytes
  bool needTime = true;      // their facts include their times
};

// Writes to standard output without flushing: the progress line and the
// member lines are flushed together, a few times a second and at the end.
void WriteBuffered(const std::string& text, void*) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::uint64_t ClockMillis(void*) {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Writes what a worker printed for a member, in order: its lines beside the
// overall progress (the last one counts the member), its complaints on
// standard error.
void WriteCaptured(CapturedOutput& out, Progress& progress) {
  // The usual case, one line on standard output, goes straight through.
  if (out.pieces.size() == 1 && !out.pieces[0].toError && !out.pieces[0].text.empty()) {
    std::string& text = out.pieces[0].text;
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    if (end > 0 && text[end - 1] == '\r') --end;
    if (text.find('\n') >= end) {
      text.resize(end);
      progress.MemberDone(text);
      // Its text is freed when a worker takes the slot again.
      return;
    }
  }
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

// The most members handed to a worker at once, and the most bytes of their
// data read in one go: a million tiny members then cost a few thousand
// hand-overs and reads, not one a member.
constexpr std::size_t ChunkMembers = 256;
constexpr std::uint64_t SpanLimit = 1 << 20;

// Where each run of members handed to a worker at once begins in list
// (and, last, the end): at most ChunkMembers, at most SpanLimit bytes of
// data unless a member alone has more, and at least eight runs a worker
// where there are members enough, so that few or big members still go to
// every core.
std::vector<std::size_t> ChunkStarts(const ZipDirectory& dir, const WorkList& list,
                                     unsigned workers) {
  std::size_t n = list.members.size();
  std::size_t most = std::clamp<std::size_t>(n / (8 * std::size_t{workers}), 1, ChunkMembers);
  std::vector<std::size_t> starts;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t b = dir.CompSize(list.members[i]);
    if (starts.empty() || i - starts.back() >= most || bytes + b > SpanLimit) {
      starts.push_back(i);
      bytes = 0;
    }
    bytes += b;
  }
  starts.push_back(n);
  return starts;
}

// Reads the data of the members (count of them from first) that a worker
// reads into this thread's buffer, when they lie close together; an empty
// span otherwise.
ArchiveSpan ReadAhead(int fd, const MemberWork* first, std::size_t count) {
  thread_local std::vector<std::uint8_t> buf;
  std::uint64_t lo = UINT64_MAX, hi = 0;
  std::size_t taken = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const MemberLayout& l = first[k].layout;
    if (first[k].serial || !l.refusal.empty() || l.dataOffset == 0 || l.compSize > SpanLimit / 16)
      continue;
    lo = std::min(lo, l.dataOffset);
    hi = std::max(hi, l.dataOffset + l.compSize);
    ++taken;
  }
  if (taken < 2 || hi - lo > SpanLimit) return {};
  buf.resize(static_cast<std::size_t>(hi - lo));
  if (!ReadAllAt(fd, buf.data(), buf.size(), static_cast<off_t>(lo))) return {};
  return {buf.data(), lo, hi - lo};
}

// What was read of a finished member no longer counts as in flight.
void MemberCompleted() {
  BytesInFlight.fetch_sub(MemberBytesRead);
  MemberBytesRead = 0;
}

// Does one(run, m) for a member on a worker, its output captured; a member
// left to the main thread (serial, or one that needs a question) is not
// marked done.
template <typename One>
void WorkOn(const Run& r, MemberWork& m, const ArchiveSpan* span, One& one) {
  if (m.serial || Interrupted.load()) return;
  Run mine;
  mine.label = r.label;
  mine.archiveFd = r.archiveFd;
  mine.facts = &m.facts;
  mine.span = span;
  MemberBytesRead = 0;
  CaptureOutput(&m.output);
  m.outcome = one(mine, m);
  CaptureOutput(nullptr);
  MemberCompleted();
  if (m.outcome.trouble == Trouble::ToMainThread) {
    m.output.pieces.clear();
    return;
  }
  m.done = true;
}

// Does one(run, member) for every member of work on all usable cores, the
// workers reading member data by offset (libzip handles are not
// thread-safe), and hands each member to
// finish(member) on the main thread in member order, after writing what it
// printed. A member marked serial, or one that needs a question to the user
// (a worker answers Trouble::ToMainThread), is done on the main thread in its
// turn. The overall progress counts members and bytes. Stops after Ctrl-C.
// Members go to the workers in runs (ChunkStarts), each in its slot until
// it is delivered.
template <typename One, typename Finish>
void ForEachMember(Run& r, const WorkList& list, One one, Finish finish) {
  std::uint64_t total = list.total;
  std::size_t n = list.members.size();
  Progress progress(OutputIsTerminal(), 79, WriteBuffered, ClockMillis, nullptr);
  progress.Start(n, total);
  // Bytes done: those of the members handed on, and what has been read of
  // members still being read, a byte short of the total until the last
  // member is handed on; so 100% comes with the last member's line.
  std::uint64_t bytesDelivered = 0, bytesShown = 0;
  std::size_t delivered = 0;
  BytesInFlight.store(0);
  auto showBytes = [&] {
    std::uint64_t now = std::min(total, bytesDelivered + BytesInFlight.load());
    if (delivered < n && now == total && total > 0) now = total - 1;
    if (now > bytesShown) {
      progress.Advance(now - bytesShown);
      bytesShown = now;
    }
  };
  // On two cores a worker more than the cores keeps them busy while the
  // others wait in the kernel or for their turn to deliver (-t of 20,000
  // tiny members 0.13 s with two workers, 0.11 s with three; extracting
  // them 0.53 s and 0.44 s). On one core it costs nothing; from four cores
  // on it gains nothing.
  unsigned workers = UsableCores();
  if (workers <= 2) ++workers;
  OrderedRun run;
  std::vector<std::size_t> starts = ChunkStarts(*r.dir, list, workers);
  run.count = starts.size() - 1;
  run.workers = workers;
  run.window = 4 * static_cast<std::size_t>(workers);
  std::vector<MemberWork> work(std::min(run.window, run.count) * ChunkMembers);
  auto slots = [&](std::size_t c) { return &work[(c % run.window) * ChunkMembers]; };
  auto membersOf = [&](std::size_t c) { return starts[c + 1] - starts[c]; };
  run.job = [&](unsigned, std::size_t c) {
    MemberWork* first = slots(c);
    for (std::size_t k = 0; k < membersOf(c); ++k) {
      MemberWork& m = first[k];
      m = MemberWork();
      m.idx = list.members[starts[c] + k];
      m.serial = list.serial[starts[c] + k];
      GatherFacts(r, m.idx, list.needTime, &m.facts, &m.layout);
      m.size = m.facts.st.size;
    }
    ArchiveSpan span = ReadAhead(r.archiveFd, first, membersOf(c));
    for (std::size_t k = 0; k < membersOf(c); ++k)
      WorkOn(r, first[k], span.data ? &span : nullptr, one);
  };
  auto deliver = [&](MemberWork& m) {
    if (m.done) {
      WriteCaptured(m.output, progress);
    } else {
      if (Interrupted.load()) return false;
      progress.Clear();
      std::fflush(stdout);
      MemberBytesRead = 0;
      r.facts = &m.facts;
      m.outcome = one(r, m);
      r.facts = nullptr;
      MemberCompleted();
      progress.MemberDone();
    }
    bytesDelivered += m.size;
    ++delivered;
    showBytes();
    if (m.outcome.trouble != Trouble::None) {
      progress.Clear();
      std::fflush(stdout);
    }
    finish(m);
    return !Interrupted.load() && m.outcome.trouble != Trouble::Interrupted;
  };
  run.deliver = [&](std::size_t c) {
    MemberWork* first = slots(c);
    for (std::size_t k = 0; k < membersOf(c); ++k)
      if (!deliver(first[k])) return false;
    return true;
  };
  run.tick = [&] {
    showBytes();
    std::fflush(stdout);
  };
  RunOrdered(run);
  progress.Finish();
  std::fflush(stdout);
}

// The selected members in archive order. A member that a worker does not
// read (encrypted, or compressed another way than stored or deflated) is
// marked serial: the main thread reads it through libzip in its turn.
WorkList SelectedWork(const Run& r, bool needTime) {
  WorkList list;
  list.needTime = needTime;
  const ZipDirectory& dir = *r.dir;
  for (std::size_t i = 0; i < dir.Count(); ++i) {
    if (!r.selected[i]) continue;
    bool encrypted = (dir.Flags(i) & 1) != 0 || dir.Method(i) == AesMethod;
    bool plain = dir.Method(i) == ZIP_CM_STORE || dir.Method(i) == ZIP_CM_DEFLATE;
    list.members.push_back(static_cast<std::uint32_t>(i));
    list.serial.push_back(encrypted || !plain || r.archiveFd < 0);
    list.total += dir.Size(i);
  }
  return list;
}

// A path's hash: equal paths hash alike, and two paths that hash alike by
// chance only cost their members being done one after the other.
std::uint64_t PathHash(std::string_view path) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ULL;
  return h ^ (h >> 29);
}

bool Holds(const std::vector<std::uint64_t>& sorted, std::uint64_t h) {
  return std::binary_search(sorted.begin(), sorted.end(), h);
}

// Marks the members whose place on disk another member also takes (the same
// name twice, or a file where another member needs a directory): they are
// extracted one after the other on the main thread, so that the outcome is
// the same as extracting in order. Paths are compared by hash: a few bytes
// a member.
void MarkCollisions(const Run& r, WorkList& list) {
  std::vector<std::uint64_t> paths(list.members.size(), 0), all, files, dirs;
  std::vector<bool> isDirectory(list.members.size(), false);
  std::string lastDir;
  for (std::size_t k = 0; k < list.members.size(); ++k) {
    std::vector<std::string> parts;
    bool isDir = false;
    if (!SafeParts(NameOf(*r.dir, list.members[k]), &parts, &isDir)) continue;
    std::string path;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      path += (p ? "/" : "") + parts[p];
      // Members of one directory follow each other: its path is taken once.
      if ((p + 1 < parts.size() || isDir) && path != lastDir) dirs.push_back(PathHash(path));
      if (p + 2 == parts.size()) lastDir = path;
    }
    paths[k] = PathHash(path) | 1;  // never 0, which marks a refused name
    isDirectory[k] = isDir;
    all.push_back(paths[k]);
    if (!isDir) files.push_back(PathHash(path));
  }
  for (std::vector<std::uint64_t>* v : {&all, &files, &dirs}) std::sort(v->begin(), v->end());
  for (std::size_t k = 0; k < list.members.size(); ++k) {
    if (paths[k] == 0) continue;
    auto same = std::equal_range(all.begin(), all.end(), paths[k]);
    bool clash = same.second - same.first > 1;
    std::vector<std::string> parts;
    bool isDir = false;
    SafeParts(NameOf(*r.dir, list.members[k]), &parts, &isDir);
    std::string path;
    for (std::size_t p = 0; p < parts.size() && !clash; ++p) {
      path += (p ? "/" : "") + parts[p];
      bool last = p + 1 == parts.size();
      clash = last ? !isDir && Holds(dirs, PathHash(path)) : Holds(files, PathHash(path));
    }
    if (clash) list.serial[k] = true;
  }
}

// Extracts the selected members into target, on every core.
int ExtractMembers(Run& r, const std::string& target, bool overwrite) {
  ExtractTarget place;
  std::string why;
  if (!place.Open(target, &why)) {
    Complain(why);
    return ExitDiskFull;
  }
  ExtractSettings settings;
  settings.target = &place;
  settings.replaceAll = overwrite;
  WorkList work = SelectedWork(r, true);
  MarkCollisions(r, work);
  // "a" answered on the main thread holds for the workers from then on.
  // settings stays as it is while they copy it; each run has its own copy.
  std::atomic<bool> replaceAll{settings.replaceAll};
  ForEachMember(
      r, work,
      [&](Run& run, MemberWork& m) {
        ExtractSettings mine = settings;
        mine.replaceAll = replaceAll.load();
        Outcome o = ExtractOne(run, m.idx, mine);
        if (!OutputCaptured() && mine.replaceAll) replaceAll.store(true);
        return o;
      },
      [&](MemberWork& m) {
        const Outcome& o = m.outcome;
        Note(r, o.trouble);
        if (o.trouble == Trouble::None || o.trouble == Trouble::Interrupted) return;
        if (!o.why.empty()) Complain(ShownName(m.facts, m.idx) + ": " + o.why);
      });
  // The directories' modes and times last, once nothing more goes into them.
  for (const std::string& complaint : place.FinishDirectories()) {
    Complain(complaint);
    Note(r, Trouble::Skipped);
  }
  return r.exitCode;
}

// Tests member idx by reading it whole and prints its line: Trouble::None
// when it is sound, Damaged, Skipped when it could not be tested.
Outcome TestOne(Run& r, zip_uint64_t idx) {
  const MemberFacts& facts = *r.facts;
  const std::string& name = facts.name;
  std::string shown = ShownName(facts, idx);
  if (!facts.failure.empty()) {
    OutLine("    Testing: " + shown + "  " + facts.failure);
    return Fails(Trouble::Damaged, "");
  }
  const zip_stat_t& st = facts.st;
  std::string why;
  Trouble trouble = Trouble::None;
  std::unique_ptr<MemberStream> f = OpenReader(r, idx, name, &why, &trouble);
  if (!f) {
    if (trouble == Trouble::Interrupted) return Fails(trouble, why);
    OutLine("    Testing: " + shown + "  " + why);
    return Fails(trouble == Trouble::Damaged ? Trouble::Damaged : Trouble::Skipped, why);
  }
  // A link is shown with its target.
  std::string target;
  bool ok = ReadMember(
      *f, st.size,
      [&](const char* data, std::size_t len, std::uint64_t) {
        if (facts.isLink && target.size() < LinkTargetLimit) target.append(data, len);
        return true;
      },
      &why, &trouble);
  if (ok) ok = f->Finish(&why);
  f.reset();
  if (Interrupted.load()) return Fails(Trouble::Interrupted, "interrupted");
  if (facts.isLink && ok) shown += " -> " + DisplayName(target);
  OutLine("    Testing: " + shown + "  " + (ok ? std::string("OK") : why));
  return ok ? Outcome{} : Fails(Trouble::Damaged, why);
}

// Tests every selected member by reading it whole, on every core.
int TestMembers(Run& r) {
  int damaged = 0, untested = 0, tested = 0;
  WorkList work = SelectedWork(r, false);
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
    OutLine("No errors detected in " + label + " (" + std::to_string(tested) +
            " member(s) tested)");
    return ExitOk;
  }
  std::string summary = std::to_string(damaged) + " damaged member(s) in " + label;
  if (untested > 0) summary += ", " + std::to_string(untested) + " member(s) not tested";
  OutLine(summary);
  return damaged > 0 ? ExitDamaged : ExitWarning;
}

// A selected file member of the archive, opened for reading.
struct SelectedFile {
  std::unique_ptr<MemberStream> file;
  std::string shown;
  zip_stat_t st{};
  MemberFacts facts;
  MemberLayout layout;
};

// Opens member idx when it is selected and a file; false to pass it over. A
// member that cannot be opened is reported and counted as a failure.
bool OpenSelectedFile(Run& r, zip_uint64_t idx, SelectedFile* m) {
  if (!r.selected[idx]) return false;
  GatherFacts(r, idx, false, &m->facts, &m->layout);
  const std::string& name = m->facts.name;
  if (!name.empty() && name.back() == '/') return false;
  m->shown = DisplayName(name);
  m->st = m->facts.st;
  std::string why;
  Trouble trouble = Trouble::Damaged;
  m->file = OpenMember(r, idx, name, m->st, m->layout, &why, &trouble);
  if (!m->file) {
    Complain(m->shown + ": " + why);
    Note(r, trouble);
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
  std::size_t n = r.dir->Count();
  for (std::size_t i = 0; i < n && !Interrupted.load(); ++i) {
    SelectedFile m;
    if (!OpenSelectedFile(r, static_cast<zip_uint64_t>(i), &m)) continue;
    MemberStream& f = *m.file;
    const std::string& shown = m.shown;
    const zip_stat_t& st = m.st;
    std::string why;
    Trouble trouble = Trouble::None;
    pid_t pid = -1;
    int printer = SpawnReadingPipe(lp, "lp", &pid);
    if (printer < 0) {
      Complain(std::string("cannot start lp: ") + std::strerror(errno));
      return ExitWarning;
    }
    OutLine("   Printing: " + shown);
    bool ok = ReadMember(
        f, st.size,
        [&](const char* data, std::size_t len, std::uint64_t) {
          if (WriteAll(printer, data, len)) return true;
          why = "the printer did not take the data";
          trouble = Trouble::WriteFailed;
          return false;
        },
        &why, &trouble);
    if (ok && !f.Finish(&why)) {
      ok = false;
      trouble = Trouble::Damaged;
    }
    m.file.reset();
    close(printer);
    int status = 0;
    WaitForChild(pid, &status);
    if (ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      ok = false;
      why = "lp failed";
      trouble = Trouble::WriteFailed;
    }
    if (!ok) {
      Complain(shown + ": " + why);
      Note(r, trouble);
    }
  }
  return r.exitCode;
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
      std::size_t extra = (c & 0xE0) == 0xC0   ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : 0;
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

// Writes the selected members' bytes to standard output as they are, one
// after the other, with no title and no change of line ends (-c from a
// Linux shell into a pipe or file, as "unzip -p" does).
int WriteMembersExactly(Run& r) {
  std::fflush(stdout);
  std::size_t n = r.dir->Count();
  for (std::size_t i = 0; i < n && !Interrupted.load(); ++i) {
    SelectedFile m;
    if (!OpenSelectedFile(r, static_cast<zip_uint64_t>(i), &m)) continue;
    std::string why;
    Trouble trouble = Trouble::None;
    int writeError = 0;
    bool ok = ReadMember(
        *m.file, m.st.size,
        [&](const char* data, std::size_t len, std::uint64_t) {
          if (WriteAll(1, data, len)) return true;
          writeError = errno;
          return false;
        },
        &why, &trouble);
    if (ok && !m.file->Finish(&why)) {
      ok = false;
      trouble = Trouble::Damaged;
    }
    m.file.reset();
    if (writeError != 0) {
      Complain(m.shown + ": cannot write: " + std::strerror(writeError));
      Note(r, Trouble::WriteFailed);
      break;
    }
    if (!ok) {
      Complain(m.shown + ": " + why);
      Note(r, trouble);
    }
  }
  return r.exitCode;
}

// Shows the selected members on the screen (-c, -cm). From a Linux shell
// into a pipe or file the members' bytes go out exactly.
int ShowMembers(Run& r, bool paged) {
  if (!InsideDos() && !OutputIsTerminal()) return WriteMembersExactly(r);
  ScreenPager pager(paged);
  std::size_t n = r.dir->Count();
  for (std::size_t i = 0; i < n && !Interrupted.load(); ++i) {
    SelectedFile m;
    if (!OpenSelectedFile(r, static_cast<zip_uint64_t>(i), &m)) continue;
    MemberStream& f = *m.file;
    const std::string& shown = m.shown;
    const zip_stat_t& st = m.st;
    std::string why;
    Trouble trouble = Trouble::None;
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
          &why, &trouble);
      if (!stoppedByUser && ok && !f.Finish(&why)) {
        ok = false;
        trouble = Trouble::Damaged;
      }
      if (stoppedByUser)
        ok = true;
      else if (ok)
        pager.Finish();
    }
    m.file.reset();
    if (!ok) {
      pager.Finish();
      Complain(shown + ": " + why);
      Note(r, trouble);
    }
  }
  return r.exitCode;
}

// Lists the members (-v), every one unless some were named.
void WriteView(const Run& r, bool someNamed) {
  const ZipDirectory& dir = *r.dir;
  WriteListingOf(
      r.label, dir.Count(),
      [&](std::size_t i, ListingRow* line) {
        if (someNamed && !r.selected[i]) return false;
        line->name = NameOf(dir, i);
        line->mtime = MemberTimeOf(dir, r.archiveFd, i);
        zip_stat_t st = StatOf(dir, i, line->mtime);
        line->size = st.size;
        line->compSize = st.comp_size;
        line->method = st.comp_method;
        line->crc = st.crc;
        line->encrypted = st.encryption_method != ZIP_EM_NONE;
        line->opsys = static_cast<std::uint8_t>(dir.MadeBy(i) >> 8);
        line->attr = dir.ExternalAttributes(i);
        return true;
      },
      GuessedText(dir.Comment()));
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
  while (t.size() > 1 && (t.back() == '\\' || t.back() == '/') && !(t.size() == 3 && t[1] == ':'))
    t.pop_back();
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
      Complain("cannot make target directory " + DisplayName(DecodeName(given)) + ": " +
               std::strerror(errno));
      return false;
    }
    i = j + 1;
  }
  OutLine("Created directory " + DisplayName(DecodeName(t)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "PKUNZIP.EXE", PkunzipHelp, ArgumentRule::DosSwitches);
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
    return ExitUsage;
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
    return ExitUsage;
  }
  if (S_ISDIR(ast.st_mode)) {
    Complain(shownLabel + " is a directory, not a ZIP archive");
    return ExitUsage;
  }
  // Every member's DOS time is turned into a time with mktime, which reads
  // /etc/localtime's status anew each time while TZ is unset; naming that
  // same zone spares a file lookup a member.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  Run r;
  r.onMain = true;
  r.label = label;
  r.host = host;
  // The central directory and where every member lies, read here (libzip
  // keeps several hundred bytes a member, and reads no faster): members
  // that overlap or whose local headers disagree with it are refused.
  ZipDirectory dir;
  r.dir = &dir;
  r.archiveFd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  DirectoryFault fault = DirectoryFault::NotZip;
  if (r.archiveFd < 0 || !dir.Read(r.archiveFd, &error, &fault)) {
    if (r.archiveFd >= 0) close(r.archiveFd);
    if (r.archiveFd < 0 || fault == DirectoryFault::Unreadable) {
      Complain("cannot open " + shownLabel + ": " +
               (r.archiveFd < 0 ? ZipErrorText(ZIP_ER_OPEN, errno) : error));
    } else if (fault == DirectoryFault::MultiDisk) {
      Complain(shownLabel + SplitRefusal);
      return ExitNotSupported;
    } else {
      Complain(shownLabel + " is not a ZIP archive, or it is truncated or damaged");
    }
    return ExitDamaged;
  }
  // A stub put in front without its offsets adjusted: read as unzip does.
  std::uint64_t shift = dir.Shift();
  if (shift > 0) Complain(ShiftWarning(shownLabel, shift));
  std::size_t count = dir.Count();
  std::vector<std::string> unmatched, ambiguous;
  if (names.empty())
    r.selected.assign(count, true);
  else
    r.selected = SelectMembersOf(
        count,
        [&](std::size_t k, std::string* name) {
          *name = NameOf(dir, k);
          return true;
        },
        names, &unmatched, &ambiguous);
  for (const std::string& u : unmatched)
    Complain("no member matches " + DisplayName(DecodeName(u)));
  for (const std::string& a : ambiguous)
    Complain(DisplayName(DecodeName(a)) +
             " names several members (names outside code page 437) - none taken");
  int code = ExitOk;
  if (mode == Mode::View) {
    WriteView(r, !names.empty());
    // The listing shows every member; those that would be refused are
    // named, and the exit code says the archive is damaged.
    for (std::size_t k = 0; k < count; ++k) {
      if (!r.selected[k] || dir.RefusalOf(k) == Refusal::None) continue;
      Complain(DisplayName(NameOf(dir, k)) + ": " + RefusalText(dir.RefusalOf(k)));
      Note(r, Trouble::Damaged);
    }
    code = r.exitCode;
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
      if (r.za) zip_discard(r.za);
      close(r.archiveFd);
      return ExitUsage;
    }
    OutLine("Extracting ZIP: " + shownLabel);
    code = ExtractMembers(r, target, overwrite);
  }
  if (r.za) zip_discard(r.za);
  close(r.archiveFd);
  if (Interrupted.load()) {
    Complain("interrupted");
    return ExitInterrupted;
  }
  if (!unmatched.empty() || !ambiguous.empty() || shift > 0) code = std::max(code, ExitWarning);
  return code;
}
