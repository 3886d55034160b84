// COMMAND.COM's internal commands, one procedure each, and the table that
// names them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/posix.h"
#include "dos/dos.h"
#include "tools/command/interpreter.h"

extern char** environ;

namespace command {

namespace {

// cd, chdir: shows or changes the current directory.
Flow DoChangeDir(const CommandLine& cl, Batch*) {
  if (cl.args.empty()) {
    Say(CurrentDosDir());
    return Flow::Next;
  }
  const std::string& target = cl.args[0];
  if (target.size() == 2 && target[1] == ':') {
    int drive = command::UpperAscii(target[0]) - 'A' + 1;
    HostPath dir = CurrentDir(drive);
    if (DiskFreeBytes(drive) < 0) {
      Say("Invalid drive specification");
      return Flow::Next;
    }
    Say(std::string(dir.CStr(), dir.Length()));
    return Flow::Next;
  }
  if (!ChangeDirectory(target)) Say("Invalid directory");
  return Flow::Next;
}

// Deletes the files one name or pattern names.
void DeleteNamed(const std::string& namedIn) {
  if (DeviceNamed(namedIn)) {
    Say("Access denied");  // a device is no file
    return;
  }
  std::string named = namedIn;
  std::optional<std::string> whole = command::HasWildcards(named) ? std::nullopt : HostOf(named);
  if (whole && IsDirectory(*whole))
    named += named.back() == '\\' || named.back() == ':' ? "*.*" : "\\*.*";
  std::optional<NamePattern> s = SplitNamePattern(named);
  if (s && s->name == "*.*") {
    Say("All files in directory will be deleted!");
    Put(STDOUT_FILENO, "Are you sure (Y/N)?");
    std::string answer;
    if (!ReadInputLine(answer) || answer.empty() || command::UpperAscii(answer[0]) != 'Y') {
      if (answer.empty()) EndLine(STDOUT_FILENO);
      return;
    }
  }
  std::string hostDir;
  std::vector<Entry> files = MatchFiles(named, &hostDir);
  if (files.empty()) {
    Say(FileNotFound);
    return;
  }
  for (const Entry& e : files) {
    std::string host = Join(hostDir, e.hostName);
    if (!(e.st.st_mode & S_IWUSR) || unlink(host.c_str()) != 0) Say("Access denied");
  }
}

// del, erase: deletes files, wildcards allowed.
Flow DoDelete(const CommandLine& cl, Batch*) {
  std::vector<std::string> names;
  for (const std::string& a : cl.args)
    if (a[0] != '/') names.push_back(a);
  if (names.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  for (const std::string& named : names) DeleteNamed(named);
  return Flow::Next;
}

// True when the bytes are UTF-8 (a character cut at the end counts as such).
bool LooksLikeUtf8(const char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t more = c < 0x80         ? 0
                       : (c >> 5) == 6  ? 1
                       : (c >> 4) == 14 ? 2
                       : (c >> 3) == 30 ? 3
                                        : 9;
    if (more == 9) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if (i + k >= n) return true;
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += more + 1;
  }
  return true;
}

// type: shows a text file up to its end or a Ctrl-Z; on a terminal a file in
// code page 437 is shown converted, a UTF-8 file as it is.
Flow DoType(const CommandLine& cl, Batch*) {
  if (cl.args.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  if (std::optional<DeviceRef> device = DeviceNamed(cl.args[0])) {
    std::string text;
    if (device->kind == DosDevice::Con && ReadConsoleText(&text)) Put(STDOUT_FILENO, text);
    if (device->kind != DosDevice::Con && device->kind != DosDevice::Nul) OpenDeviceInput(*device);
    return Flow::Next;
  }
  std::optional<std::string> host = HostOf(cl.args[0]);
  if (!host || !IsRegularFile(*host)) {
    Say(host && IsDirectory(*host) ? "Access denied" : FileNotFound);
    return Flow::Next;
  }
  int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("Access denied");
    return Flow::Next;
  }
  bool convert = false, decided = false;
  bool tty = isatty(STDOUT_FILENO);
  static char buf[65536];
  for (;;) {
    ssize_t n = Interrupted ? 0 : ReadSome(fd, buf, sizeof buf);  // Ctrl-C stops it
    if (n <= 0) break;
    std::size_t len = static_cast<std::size_t>(n);
    const char* stop = static_cast<const char*>(std::memchr(buf, 0x1a, len));
    if (stop) len = static_cast<std::size_t>(stop - buf);
    if (!decided) {
      convert = tty && !LooksLikeUtf8(buf, len);
      decided = true;
    }
    if (convert) {
      std::string out = ToUtf8(std::string(buf, len));
      WriteAll(STDOUT_FILENO, out.data(), out.size());
    } else {
      WriteAll(STDOUT_FILENO, buf, len);
    }
    if (stop) break;
  }
  close(fd);
  return Flow::Next;
}

// echo: shows a text, or switches the echo of batch lines.
Flow DoEcho(const CommandLine& cl, Batch*) {
  if (cl.attached) {
    Say(cl.tail.substr(1));
    return Flow::Next;
  }
  if (cl.tail.empty()) {
    Say(EchoOn ? "ECHO is on" : "ECHO is off");
  } else if (command::SameIgnoringCase(cl.tail, "OFF")) {
    EchoOn = false;
  } else if (command::SameIgnoringCase(cl.tail, "ON")) {
    EchoOn = true;
  } else {
    Say(cl.tail);
  }
  return Flow::Next;
}

// set: lists the environment or sets or removes one variable.
Flow DoSet(const CommandLine& cl, Batch*) {
  if (cl.tail.empty()) {
    for (char** e = environ; *e; ++e) SayHost(*e);
    return Flow::Next;
  }
  std::size_t eq = cl.tail.find('=');
  if (eq == std::string::npos || eq == 0) {
    Say("Syntax error");
    return Flow::Next;
  }
  std::string name = command::UpperCase(cl.tail.substr(0, eq));
  std::string value = cl.tail.substr(eq + 1);
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), ToUtf8(value).c_str(), 1);
  return Flow::Next;
}

// path: shows the search path in DOS form or sets it.
Flow DoPath(const CommandLine& cl, Batch*) {
  if (cl.tail.empty()) {
    const char* path = getenv("PATH");
    std::string p = path ? path : "";
    std::string shown;
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      if (end > start) {
        // A relative entry names another directory from each directory the
        // search starts in, so it is shown as written, not as one directory.
        std::string entry = p.substr(start, end - start);
        std::optional<std::string> written = entry[0] == '/' ? std::nullopt : ToDos(entry);
        if (!shown.empty()) shown += ';';
        shown += entry[0] == '/' ? DosFormOf(entry) : (written ? *written : entry);
      }
      start = end + 1;
    }
    Say(shown.empty() ? "No Path" : "PATH=" + shown);
    return Flow::Next;
  }
  std::string hostPath;
  std::string list = cl.tail;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      if (std::optional<std::string> host = HostOf(list.substr(start, end - start))) {
        if (!hostPath.empty()) hostPath += ':';
        hostPath += *host;
      }
    }
    start = end + 1;
  }
  setenv("PATH", hostPath.c_str(), 1);
  return Flow::Next;
}

// cls: clears the screen.
Flow DoClearScreen(const CommandLine&, Batch*) {
  if (isatty(STDOUT_FILENO)) WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
  return Flow::Next;
}

// ver: the version line.
Flow DoVersion(const CommandLine&, Batch*) {
  Say("");
  Say(VersionLine);
  Say("");
  return Flow::Next;
}

// ren, rename: renames files in place, wildcards and masks allowed.
Flow DoRename(const CommandLine& cl, Batch*) {
  if (cl.args.size() < 2) {
    Say(MissingParameter);
    return Flow::Next;
  }
  const std::string& newMask = cl.args[1];
  if (newMask.find_first_of("\\/:") != std::string::npos) {
    Say("Invalid parameter");
    return Flow::Next;
  }
  if (DeviceNamed(cl.args[0]) || DeviceNamed(newMask)) {
    // A device's name is taken in every directory.
    Say("Duplicate file name or file not found");
    return Flow::Next;
  }
  std::string dir;
  std::vector<Entry> files = MatchFiles(cl.args[0], &dir);
  if (files.empty() && !command::HasWildcards(cl.args[0])) {
    // A directory may be renamed by its exact name.
    if (std::optional<std::string> host = HostOf(cl.args[0]); host && IsDirectory(*host)) {
      std::size_t slash = host->rfind('/');
      dir = slash == 0 ? "/" : host->substr(0, slash);
      Entry e;
      e.hostName = host->substr(slash + 1);
      e.dosName = command::ApplyRenameMask(cl.args[0], cl.args[0]);
      files.push_back(e);
    }
  }
  if (files.empty()) {
    Say("Duplicate file name or file not found");
    return Flow::Next;
  }
  for (const Entry& e : files) {
    std::string from = Join(dir, e.hostName);
    std::string to = Join(dir, ToUtf8(command::ApplyRenameMask(e.dosName, newMask)));
    struct stat st;
    bool taken = lstat(to.c_str(), &st) == 0 && !SameFile(from, to);
    if (taken || rename(from.c_str(), to.c_str()) != 0)
      Say("Duplicate file name or file not found");
  }
  return Flow::Next;
}

// md, mkdir: makes a directory.
Flow DoMakeDir(const CommandLine& cl, Batch*) {
  if (cl.args.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  std::optional<std::string> host = DeviceNamed(cl.args[0]) ? std::nullopt : HostOf(cl.args[0]);
  if (!host || mkdir(host->c_str(), 0777) != 0) Say("Unable to create directory");
  return Flow::Next;
}

// rd, rmdir: removes an empty directory.
Flow DoRemoveDir(const CommandLine& cl, Batch*) {
  if (cl.args.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  std::optional<std::string> host = HostOf(cl.args[0]);
  if (host && SameFile(*host, CurrentHostDir())) {
    Say("Attempt to remove current directory");
    return Flow::Next;
  }
  if (!host || rmdir(host->c_str()) != 0) {
    Say("Invalid path, not directory,");
    Say("or directory not empty");
  }
  return Flow::Next;
}

// rem: a remark.
Flow DoRemark(const CommandLine&, Batch*) {
  return Flow::Next;
}

// exit: ends the interpreter (with a number: that exit code).
Flow DoExit(const CommandLine& cl, Batch*) {
  if (!cl.args.empty()) LastExit = std::atoi(cl.args[0].c_str());
  return Flow::Exit;
}

// pause: waits for a key.
Flow DoPause(const CommandLine&, Batch*) {
  WaitForKey("Press any key to continue . . .", STDIN_FILENO);
  EndLine(STDOUT_FILENO);
  return Flow::Next;
}

// goto: goes on at a label of the batch file; as on DOS, eight characters
// of a label count.
Flow DoGoto(const CommandLine& cl, Batch* batch) {
  if (!batch) return Flow::Next;
  std::string label = cl.args.empty() ? "" : cl.args[0];
  if (!label.empty() && label[0] == ':') label.erase(0, 1);
  for (std::size_t i = 0; i < batch->lines.size(); ++i) {
    std::vector<std::string> words = command::SplitAtBlanks(batch->lines[i]);
    if (!words.empty() && words[0].size() > 1 && words[0][0] == ':' &&
        command::SameIgnoringCase(words[0].substr(1, 8), label.substr(0, 8))) {
      batch->next = i + 1;
      return Flow::Next;
    }
  }
  Say("Label not found");
  return Flow::StopBatch;
}

// The text after the first count words of s.
std::string AfterWords(const std::string& s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t w = 0; w < count; ++w) {
    while (i < s.size() && command::IsBlank(s[i])) ++i;
    i += command::WordLength(s, i);
  }
  while (i < s.size() && command::IsBlank(s[i])) ++i;
  return s.substr(i);
}

// if: runs a command when "errorlevel N", "exist NAME" or "A==B" holds (or,
// after "not", does not).
Flow DoIf(const CommandLine& cl, Batch* batch) {
  std::string rest = cl.tail;
  bool negate = false;
  std::vector<std::string> words = command::SplitAtBlanks(rest);
  if (!words.empty() && command::SameIgnoringCase(words[0], "NOT")) {
    negate = true;
    rest = AfterWords(rest, 1);
    words = command::SplitAtBlanks(rest);
  }
  if (words.empty()) {
    Say("Syntax error");
    return Flow::Next;
  }
  bool holds = false;
  std::string then;
  if (command::SameIgnoringCase(words[0], "ERRORLEVEL") && words.size() >= 2) {
    holds = LastExit >= std::atoi(words[1].c_str());
    then = AfterWords(rest, 2);
  } else if (command::SameIgnoringCase(words[0], "EXIST") && words.size() >= 2) {
    std::string dir;
    std::optional<std::string> host =
        command::HasWildcards(words[1]) ? std::nullopt : HostOf(words[1]);
    // A device exists wherever its directory does ("IF EXIST C:\DIR\NUL");
    // a directory itself is not a file, as on DOS.
    if (DeviceNamed(words[1]))
      holds = true;
    else if (host)
      holds = access(host->c_str(), F_OK) == 0 && !IsDirectory(*host);
    else
      holds = !MatchFiles(words[1], &dir).empty();
    then = AfterWords(rest, 2);
  } else {
    // The strings are compared exactly, double quotes and case included.
    std::size_t eq = rest.find("==");
    std::string left = eq == std::string::npos ? "" : rest.substr(0, eq);
    while (!left.empty() && command::IsBlank(left.back())) left.pop_back();
    std::string after = eq == std::string::npos ? "" : rest.substr(eq + 2);
    std::vector<std::string> rightWords = command::SplitWords(after, false);
    if (left.empty() || rightWords.empty() || command::WordLength(left, 0) != left.size()) {
      Say("Syntax error");
      return Flow::Next;
    }
    holds = left == rightWords[0];
    then = AfterWords(after, 1);
  }
  if (then.empty()) {
    Say("Syntax error");
    return Flow::Next;
  }
  if (holds != negate) return ExecuteLine(then, batch);
  return Flow::Next;
}

// The internal commands and what carries each out; DOS's own MORE, SORT
// and FIND are among them, so that no host program of such a name is found
// instead.
constexpr InternalCommand InternalTable[] = {
    {"CALL", DoCall},     {"CD", DoChangeDir},    {"CHDIR", DoChangeDir}, {"CLS", DoClearScreen},
    {"COPY", DoCopy},     {"DATE", DoDate},       {"DEL", DoDelete},      {"DIR", DoDirectory},
    {"ECHO", DoEcho},     {"ERASE", DoDelete},    {"EXIT", DoExit},       {"FIND", DoFind},
    {"FOR", DoFor},       {"GOTO", DoGoto},       {"IF", DoIf},           {"MD", DoMakeDir},
    {"MKDIR", DoMakeDir}, {"MORE", DoMore},       {"PATH", DoPath},       {"PAUSE", DoPause},
    {"PROMPT", DoPrompt}, {"RD", DoRemoveDir},    {"REM", DoRemark},      {"REN", DoRename},
    {"RENAME", DoRename}, {"RMDIR", DoRemoveDir}, {"SET", DoSet},         {"SHIFT", DoShift},
    {"SORT", DoSort},     {"TIME", DoTime},       {"TYPE", DoType},       {"VER", DoVersion},
    {"VOL", DoVolume},
};

}  // namespace

const InternalCommand* FindInternalCommand(const std::string& name) {
  for (const InternalCommand& c : InternalTable)
    if (command::SameIgnoringCase(name, c.name)) return &c;
  return nullptr;
}

}  // namespace command
