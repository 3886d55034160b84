// COMMAND.COM's copy: files into a file, a directory or names made by a
// mask, several sources into one file joined; the devices as sources (CON
// up to Ctrl-Z, NUL) and as targets (NUL, CON, the printers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/posix.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

constexpr char CtrlZ = 0x1a;

// Copies what is left of in to out, as text up to its first Ctrl-Z when
// asked; false on a read or write failure.
bool CopyBytes(int in, int out, bool text = false) {
  static char buf[65536];
  for (;;) {
    if (Interrupted) return false;  // Ctrl-C stops it
    ssize_t n = ReadSome(in, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    std::size_t len = static_cast<std::size_t>(n);
    const void* stop = text ? std::memchr(buf, CtrlZ, len) : nullptr;
    if (stop) len = static_cast<std::size_t>(static_cast<const char*>(stop) - buf);
    if (!WriteAll(out, buf, len)) return false;
    if (stop) return true;
  }
}

// Copies one host file to another; false on failure, with *denied set when
// the target is refused as a redirection refuses it.
bool CopyFile(const std::string& from, const std::string& to, bool* denied) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  int out = OpenOutputFile(to, false, st.st_mode & 0777, denied);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyBytes(in, out);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

void SayCopied(int count) {
  Say(PadLeft(std::to_string(count), 9) + " file(s) copied");
}

// Opens what copy writes into when a device is involved: the device, or the
// one file named; false (message said) when it cannot.
bool OpenCopyTarget(const std::string& target, const std::optional<DeviceRef>& device,
                    DeviceOutput* out) {
  if (device) return out->Open(*device);
  std::optional<std::string> host = target.empty() ? std::nullopt : HostOf(target);
  bool denied = false;
  if (host && !IsDirectory(*host)) out->fd = OpenOutputFile(*host, false, 0666, &denied);
  if (out->fd < 0) Say(denied ? "Access denied" : "File creation error");
  return out->fd >= 0;
}

// copy with a device for source or target: CON's text up to Ctrl-Z or
// NUL's nothing into a file or device, or files into NUL, CON or a printer.
// Nothing is created for a device name.
Flow CopyWithDevice(const std::string& source, const std::optional<DeviceRef>& from,
                    const std::string& target, const std::optional<DeviceRef>& to) {
  std::string text, srcDir;
  std::vector<Entry> files;
  if (from && !to && target.empty()) {
    Say("File cannot be copied onto itself");
    SayCopied(0);
    return Flow::Next;
  }
  if (from && from->kind != DosDevice::Nul && from->kind != DosDevice::Con) {
    OpenDeviceInput(*from);  // says why it cannot be read
    SayCopied(0);
    return Flow::Next;
  }
  if (from && from->kind == DosDevice::Con && !ReadConsoleText(&text)) return Flow::Next;
  if (!from) {
    files = MatchFiles(source, &srcDir);
    if (files.empty()) {
      Say(FileNotFound);
      SayCopied(0);
      return Flow::Next;
    }
  }
  DeviceOutput out;
  if (!OpenCopyTarget(target, to, &out)) {
    SayCopied(0);
    return Flow::Next;
  }
  int copied = 0;
  if (from) {
    Put(out.fd, text);
    copied = 1;
  }
  for (const Entry& e : files) {
    if (command::HasWildcards(source)) Say(e.dosName);
    int in = open(Join(srcDir, e.hostName).c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0 && CopyBytes(in, out.fd)) ++copied;
    if (in >= 0) close(in);
  }
  if (!out.Close()) copied = 0;
  SayCopied(copied);
  return Flow::Next;
}

// copy's names as items: words joined by + (with blanks around it or not)
// make one item, "a.txt+b.txt".
std::vector<std::string> CopyItems(const std::vector<std::string>& names) {
  std::vector<std::string> items;
  bool join = false;
  for (const std::string& n : names) {
    if (!items.empty() && (join || n[0] == '+'))
      items.back() += n;
    else
      items.push_back(n);
    join = n.back() == '+';
  }
  return items;
}

// When the existing text of host ends at a Ctrl-Z, cuts out (written into
// host) there, so that what is joined to it follows the text; false when it
// cannot.
bool CutAtCtrlZ(const std::string& host, int out) {
  static char buf[65536];
  int in = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  off_t at = 0;
  bool ok = true;
  for (ssize_t n; (n = ReadSomeAt(in, buf, sizeof buf, at)) > 0; at += n) {
    const void* stop = std::memchr(buf, CtrlZ, static_cast<std::size_t>(n));
    if (stop) {
      ok = ftruncate(out, at + (static_cast<const char*>(stop) - buf)) == 0;
      break;
    }
  }
  close(in);
  return ok;
}

// copy a+b[+...] [target], and wildcards into one file: the sources joined
// into target, or into the first source when no target is named. As text
// unless binary: each source up to its first Ctrl-Z, and one Ctrl-Z at the
// end. A source that is the target itself, past the first, is lost, as on
// DOS, and said so.
Flow CopyJoined(const std::vector<std::string>& specs, const std::string& target, bool binary) {
  struct Source {
    std::string dosName, host;
  };
  std::vector<Source> sources;
  for (const std::string& spec : specs) {
    if (spec.empty() || DeviceNamed(spec)) continue;
    std::string dir;
    for (const Entry& e : MatchFiles(spec, &dir))
      sources.push_back({e.dosName, Join(dir, e.hostName)});
  }
  if (sources.empty()) {
    Say(FileNotFound);
    SayCopied(0);
    return Flow::Next;
  }
  std::optional<std::string> to = target.empty() ? sources[0].host : HostOf(target);
  if (to && IsDirectory(*to)) to = Join(*to, ToUtf8(sources[0].dosName));
  if (!to || command::HasWildcards(target)) {
    Say("Invalid directory");
    SayCopied(0);
    return Flow::Next;
  }
  bool onFirst = SameFile(sources[0].host, *to);
  struct stat st;
  mode_t mode = stat(sources[0].host.c_str(), &st) == 0 ? st.st_mode & 0777 : 0666;
  bool denied = false;
  int out = OpenOutputFile(*to, onFirst, mode, &denied);
  if (out < 0) {
    Say(denied ? "Access denied" : "File creation error");
    SayCopied(0);
    return Flow::Next;
  }
  bool ok = !onFirst || binary || CutAtCtrlZ(*to, out);
  for (std::size_t i = 0; i < sources.size() && ok; ++i) {
    const Source& src = sources[i];
    if (i == 0 && onFirst) {
      Say(src.dosName);
      continue;
    }
    if (SameFile(src.host, *to)) {
      Say("Content of destination lost before copy");
      continue;
    }
    Say(src.dosName);
    int in = open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) continue;
    ok = CopyBytes(in, out, !binary);
    close(in);
  }
  if (ok && !binary) ok = WriteAll(out, &CtrlZ, 1);
  if (close(out) != 0) ok = false;
  if (!ok && !Interrupted) Say("File creation error");
  SayCopied(ok ? 1 : 0);
  return Flow::Next;
}

}  // namespace

// copy: copies files into a file, a directory, or names made by a mask;
// several sources into one file are joined.
Flow DoCopy(const CommandLine& cl, Batch*) {
  std::vector<std::string> words;
  bool binary = false;
  for (const std::string& a : cl.args) {
    if (a[0] != '/')
      words.push_back(a);
    else if (a.size() == 2 &&
             (command::UpperAscii(a[1]) == 'B' || command::UpperAscii(a[1]) == 'A'))
      binary = command::UpperAscii(a[1]) == 'B';
  }
  std::vector<std::string> names = CopyItems(words);
  if (names.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  if (names[0].find('+') != std::string::npos) {
    std::vector<std::string> specs;
    for (std::size_t at = 0, plus; at <= names[0].size(); at = plus + 1) {
      plus = names[0].find('+', at);
      if (plus == std::string::npos) plus = names[0].size();
      specs.push_back(names[0].substr(at, plus - at));
    }
    return CopyJoined(specs, names.size() > 1 ? names[1] : "", binary);
  }
  std::optional<DeviceRef> from = DeviceNamed(names[0]);
  std::optional<DeviceRef> to = names.size() > 1 ? DeviceNamed(names[1]) : std::nullopt;
  if (from || to) return CopyWithDevice(names[0], from, names.size() > 1 ? names[1] : "", to);
  std::string srcDir;
  std::vector<Entry> files = MatchFiles(names[0], &srcDir);
  if (files.empty()) {
    Say(FileNotFound);
    SayCopied(0);
    return Flow::Next;
  }
  std::string target = names.size() > 1 ? names[1] : "";
  std::string targetDir;
  bool intoDir = target.empty() || target.back() == '\\' || target.back() == ':';
  std::optional<std::string> targetHost = target.empty() ? std::nullopt : HostOf(target);
  if (!target.empty() && !command::HasWildcards(target) && targetHost && IsDirectory(*targetHost))
    intoDir = true;
  bool mask = !intoDir && command::HasWildcards(target);
  std::string maskName;
  if (intoDir) {
    targetDir = target.empty() ? CurrentHostDir() : (targetHost ? *targetHost : "");
    if (targetDir.empty()) {
      Say("Invalid directory");
      return Flow::Next;
    }
  } else if (mask) {
    std::optional<NamePattern> s = SplitNamePattern(target);
    if (!s) {
      Say("Invalid directory");
      return Flow::Next;
    }
    targetDir = s->hostDir;
    maskName = s->name;
  }
  bool showNames = command::HasWildcards(names[0]);
  if (showNames && !intoDir && !mask) return CopyJoined({names[0]}, target, binary);
  int copied = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Entry& e = files[i];
    std::string from = Join(srcDir, e.hostName);
    std::string to;
    if (intoDir)
      to = Join(targetDir, e.hostName);
    else if (mask)
      to = Join(targetDir, ToUtf8(command::ApplyRenameMask(e.dosName, maskName)));
    else if (targetHost)
      to = *targetHost;
    if (to.empty()) {
      Say("Invalid directory");
      break;
    }
    if (showNames) Say(e.dosName);
    if (SameFile(from, to)) {
      Say("File cannot be copied onto itself");
      continue;
    }
    bool denied = false;
    if (!CopyFile(from, to, &denied)) {
      if (Interrupted) break;  // Ctrl-C: no more files, no message
      Say(denied ? "Access denied" : "File creation error");
      continue;
    }
    ++copied;
  }
  SayCopied(copied);
  return Flow::Next;
}

}  // namespace command
