// COMMAND.COM's copy: files into a file, a directory or names made by a
// mask, several sources into one file joined; the devices as sources (CON
// up to Ctrl-Z, NUL) and as targets (NUL, CON, the printers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/posix.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

// Copies what is left of in to out; false on a read or write failure.
bool CopyBytes(int in, int out) {
  static char buf[65536];
  for (;;) {
    if (Interrupted) return false;  // Ctrl-C stops it
    ssize_t n = ReadSome(in, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buf, static_cast<std::size_t>(n))) return false;
  }
}

// Copies one host file to another (appending when asked); false on failure,
// with *denied set when the target is refused as a redirection refuses it.
bool CopyFile(const std::string& from, const std::string& to, bool append, bool* denied) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  int out = OpenOutputFile(to, append, st.st_mode & 0777, denied);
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

}  // namespace

// copy: copies files into a file, a directory, or names made by a mask;
// several sources into one file are joined.
Flow DoCopy(const CommandLine& cl, Batch*) {
  std::vector<std::string> names;
  for (const std::string& a : cl.args)
    if (a[0] != '/') names.push_back(a);
  if (names.empty()) {
    Say(MissingParameter);
    return Flow::Next;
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
  int copied = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Entry& e = files[i];
    std::string from = Join(srcDir, e.hostName);
    std::string to;
    bool append = false;
    if (intoDir)
      to = Join(targetDir, e.hostName);
    else if (mask)
      to = Join(targetDir, ToUtf8(command::ApplyRenameMask(e.dosName, maskName)));
    else if (targetHost) {
      to = *targetHost;
      append = i > 0;
    }
    if (to.empty()) {
      Say("Invalid directory");
      break;
    }
    if (showNames) Say(e.dosName);
    if (SameFile(from, to) && !append) {
      Say("File cannot be copied onto itself");
      continue;
    }
    bool denied = false;
    if (!CopyFile(from, to, append, &denied)) {
      if (Interrupted) break;  // Ctrl-C: no more files, no message
      Say(denied ? "Access denied" : "File creation error");
      continue;
    }
    if (!append) ++copied;
  }
  SayCopied(copied);
  return Flow::Next;
}

}  // namespace command
