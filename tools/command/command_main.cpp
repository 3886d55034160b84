// COMMAND.COM: a DOS command interpreter for the host. "/C" runs one command
// line and ends; without arguments it prompts for lines until "exit". It
// reads every line itself and never hands one to a host shell: arguments are
// split at blanks outside double quotes, only > >> < redirect, and every
// other character is part of a name. Internal commands work on DOS paths
// through the DOS layer; other commands are found as on DOS (.COM, .EXE,
// .BAT, then a host program).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/standard_options.h"
#include "dos/dos.h"
#include "tools/command/command_help.h"
#include "tools/command/command_line.h"

extern char** environ;

namespace {

using command::CommandLine;

constexpr const char* VersionLine = "Brackenday COMMAND Version 5.00";
constexpr const char* BadCommand = "Bad command or file name";
constexpr const char* FileNotFound = "File not found";
constexpr const char* MissingParameter = "Required parameter missing";

// What happens after a line: go on, end the current batch file (it handed
// control to another one), or end the interpreter.
enum class Flow { Next, StopBatch, Exit };

bool EchoOn = true;
int LastExit = 0;
bool Interactive = false;
volatile sig_atomic_t Interrupted = 0;

// ---- Output ----------------------------------------------------------------

// Writes all bytes to a descriptor.
void WriteAll(int fd, const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w > 0) {
      s += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Code page 437 text as UTF-8.
std::string ToUtf8(const std::string& dos) {
  std::string out(dos.size() * 3 + 1, '\0');
  std::size_t len = 0;
  if (!Cp437ToUtf8(dos.data(), dos.size(), out.data(), out.size(), &len)) return dos;
  out.resize(len);
  return out;
}

// UTF-8 text in code page 437; nothing when a character has no such form.
std::optional<std::string> ToDos(const std::string& utf8) {
  std::string out(utf8.size() + 1, '\0');
  std::size_t len = 0;
  if (!Utf8To437(utf8.data(), utf8.size(), out.data(), out.size(), &len)) return std::nullopt;
  out.resize(len);
  return out;
}

// Writes DOS text: UTF-8 on a terminal, code page 437 bytes into a file.
void Put(int fd, const std::string& dos) {
  std::string s = isatty(fd) ? ToUtf8(dos) : dos;
  WriteAll(fd, s.data(), s.size());
}

// Ends a line: the terminal adds its CR itself, a file gets CR LF.
void EndLine(int fd) { WriteAll(fd, isatty(fd) ? "\n" : "\r\n", isatty(fd) ? 1 : 2); }

// Writes one line of DOS text to standard output.
void Say(const std::string& dos) {
  Put(STDOUT_FILENO, dos);
  EndLine(STDOUT_FILENO);
}

// Writes a host text (UTF-8) to standard output, in code page 437 when that
// goes into a file and the text has that form.
void SayHost(const std::string& host) {
  if (isatty(STDOUT_FILENO)) {
    WriteAll(STDOUT_FILENO, host.data(), host.size());
  } else {
    std::optional<std::string> dos = ToDos(host);
    const std::string& s = dos ? *dos : host;
    WriteAll(STDOUT_FILENO, s.data(), s.size());
  }
  EndLine(STDOUT_FILENO);
}

// The interpreter's own complaint that a command cannot be run; on standard
// error, so that it stays on the screen when output is redirected.
void SayBadCommand() {
  Put(STDERR_FILENO, BadCommand);
  EndLine(STDERR_FILENO);
}

// A number with thousands separators.
std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Right-aligns text in a field of width.
std::string PadLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// ---- Input -----------------------------------------------------------------

// Reads one line from standard input a byte at a time (so that nothing meant
// for a later program is read ahead). False at the end of the input.
bool ReadInputLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (Interrupted) {
        Interrupted = 0;
        line.clear();
        return true;
      }
      continue;
    }
    if (n <= 0) return !line.empty();
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// ---- DOS paths on the host ----------------------------------------------------

// The current directory in DOS form.
std::string CurrentDosDir() {
  HostPath dir = CurrentDir(0);
  return std::string(dir.CStr(), dir.Length());
}

// The host path of a DOS path. A path written with '/' is a DOS path too,
// on the current drive, so that no host path outside the drives is reached.
std::optional<std::string> HostOf(const std::string& dos) {
  std::string out(dos.size() * 3 + 8192, '\0');
  if (!DosToHostPath(dos.data(), dos.size(), out.data(), out.size())) return std::nullopt;
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The host path of the current directory.
std::string CurrentHostDir() {
  std::optional<std::string> host = HostOf(CurrentDosDir());
  return host ? *host : std::string(".");
}

// Keeps the host working directory on the DOS current directory, so that
// the programs started see it.
void FollowCurrentDir() {
  std::string host = CurrentHostDir();
  if (chdir(host.c_str()) != 0) {
    // The directory went away; the programs run wherever the host is.
  }
}

// The DOS form of a host path, or the host path itself when it lies on no
// mapped drive.
std::string DosFormOf(const std::string& host) {
  std::string out(host.size() + 16, '\0');
  if (HostToDosPath(host.c_str(), out.data(), out.size())) {
    out.resize(std::strlen(out.c_str()));
    return out;
  }
  std::optional<std::string> dos = ToDos(host);
  return dos ? *dos : host;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One directory entry as DOS programs see it.
struct Entry {
  std::string dosName;   // code page 437
  std::string hostName;  // as the host spells it
  struct stat st;
  bool hidden = false;
};

// True when a DOS command line can carry the name (one holding a blank in
// double quotes).
bool CarriedOnCommandLine(const std::string& dos) {
  for (unsigned char c : dos)
    if (c < 0x20 || std::strchr("<>|\":*?\\", c) != nullptr) return false;
  return !dos.empty();
}

// The entries of a host directory that DOS programs can see, sorted by name
// ignoring case, without "." and "..".
std::vector<Entry> ListDirectory(const std::string& hostDir) {
  std::vector<Entry> out;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::optional<std::string> dos = ToDos(name);
    if (!dos || !CarriedOnCommandLine(*dos)) continue;
    Entry entry;
    entry.dosName = *dos;
    entry.hostName = name;
    entry.hidden = name[0] == '.';
    if (stat((hostDir + "/" + name).c_str(), &entry.st) != 0) continue;
    out.push_back(entry);
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return command::UpperCase(a.dosName) < command::UpperCase(b.dosName);
  });
  return out;
}

// A name or pattern taken apart: the directory (host) and the last name.
struct NamePattern {
  std::string hostDir;
  std::string name;  // DOS text, may hold wildcards
};

// Splits a DOS name or pattern into its directory and its last name.
std::optional<NamePattern> SplitNamePattern(const std::string& named) {
  NamePattern out;
  std::size_t cut = named.find_last_of("\\/");
  std::string dir;
  if (cut != std::string::npos) {
    dir = named.substr(0, cut + 1);
    out.name = named.substr(cut + 1);
    if (dir.size() > 1 && dir.back() != ':' && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  } else if (named.size() >= 2 && named[1] == ':') {
    dir = named.substr(0, 2);
    out.name = named.substr(2);
  } else {
    out.name = named;
  }
  if (dir.empty()) {
    out.hostDir = CurrentHostDir();
  } else {
    std::optional<std::string> host = HostOf(dir);
    if (!host) return std::nullopt;
    out.hostDir = *host;
  }
  return out;
}

// The host path of a name inside a host directory.
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The files (not directories, not hidden) that a name or pattern names: the
// matches of a wildcard, or the one file named.
std::vector<Entry> MatchFiles(const std::string& named, std::string* hostDir) {
  std::vector<Entry> out;
  std::optional<NamePattern> s = SplitNamePattern(named);
  if (!s) return out;
  *hostDir = s->hostDir;
  if (command::HasWildcards(s->name)) {
    for (const Entry& e : ListDirectory(s->hostDir))
      if (!e.hidden && S_ISREG(e.st.st_mode) && command::DosPatternMatches(s->name, e.dosName)) out.push_back(e);
    return out;
  }
  std::optional<std::string> host = HostOf(named);
  if (!host) return out;
  Entry e;
  if (stat(host->c_str(), &e.st) != 0 || !S_ISREG(e.st.st_mode)) return out;
  std::size_t slash = host->rfind('/');
  *hostDir = slash == 0 ? "/" : host->substr(0, slash);
  e.hostName = host->substr(slash + 1);
  e.dosName = s->name;
  out.push_back(e);
  return out;
}

// ---- Redirection -------------------------------------------------------------

// Standard input and output of one command, put back afterwards.
struct Redirection {
  int savedIn = -1;
  int savedOut = -1;

  // Opens the files of '<' and '>'; false (message given) when one fails.
  bool Apply(const CommandLine& line) {
    if (!line.input.empty()) {
      std::optional<std::string> host = RedirectTarget(line.input);
      int fd = host ? open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (fd < 0) {
        Say(FileNotFound);
        return false;
      }
      savedIn = dup(STDIN_FILENO);
      dup2(fd, STDIN_FILENO);
      close(fd);
    }
    if (!line.output.empty()) {
      std::optional<std::string> host = RedirectTarget(line.output);
      bool denied = false;
      int fd = host ? OpenOutput(*host, line.append, &denied) : -1;
      if (fd < 0) {
        Restore();
        Say(denied ? "Access denied" : "File creation error");
        return false;
      }
      savedOut = dup(STDOUT_FILENO);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    return true;
  }

  // Puts standard input and output back.
  void Restore() {
    if (savedIn >= 0) {
      dup2(savedIn, STDIN_FILENO);
      close(savedIn);
      savedIn = -1;
    }
    if (savedOut >= 0) {
      dup2(savedOut, STDOUT_FILENO);
      close(savedOut);
      savedOut = -1;
    }
  }

  // Opens the file of '>' or '>>' without following a symbolic link and only
  // as a regular file (the null device of NUL aside), so that a planted link
  // or FIFO cannot take the output elsewhere; -1 with *denied set when the
  // name is refused or not writable.
  static int OpenOutput(const std::string& host, bool append, bool* denied) {
    if (host == "/dev/null") return open(host.c_str(), O_WRONLY | O_CLOEXEC);
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    int fd = open(host.c_str(), flags, 0666);
    struct stat st;
    if (fd < 0) {
      int e = errno;
      *denied = e == EACCES || e == EPERM || e == EROFS || e == EISDIR ||
                (lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
      return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      *denied = true;
      return -1;
    }
    if ((!append && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // The host file of a redirection; NUL is the null device.
  static std::optional<std::string> RedirectTarget(const std::string& name) {
    std::string base = command::UpperCase(name);
    if (base == "NUL" || base.rfind("NUL.", 0) == 0) return std::string("/dev/null");
    return HostOf(name);
  }
};

// ---- Programs ------------------------------------------------------------------

// A program found by the search.
struct Program {
  std::string host;
  bool batch = false;
};

bool EndsWithIgnoringCase(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && command::SameIgnoringCase(s.substr(s.size() - n), suffix);
}

// True when a host file can be run for the name typed: a batch file to read,
// anything else an executable regular file.
bool Runnable(const std::string& host, bool batch) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(host.c_str(), batch ? R_OK : X_OK) == 0;
}

// Looks in one host directory for the candidates in order; each is matched
// exactly first, then ignoring case.
std::optional<Program> FindInDirectory(const std::string& dir, const std::vector<std::string>& candidates) {
  std::vector<std::string> hostNames;
  for (const std::string& c : candidates) hostNames.push_back(ToUtf8(c));
  std::vector<std::string> caseless(candidates.size());
  bool listed = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bool batch = EndsWithIgnoringCase(candidates[i], ".BAT");
    std::string exact = Join(dir, hostNames[i]);
    if (Runnable(exact, batch)) return Program{exact, batch};
    if (!listed) {
      listed = true;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          for (std::size_t k = 0; k < candidates.size(); ++k)
            if (caseless[k].empty() && command::SameIgnoringCase(e->d_name, hostNames[k])) caseless[k] = e->d_name;
        }
        closedir(d);
      }
    }
    if (!caseless[i].empty()) {
      std::string found = Join(dir, caseless[i]);
      if (Runnable(found, batch)) return Program{found, batch};
    }
  }
  return std::nullopt;
}

// Finds the program a command word names, as DOS does: a name with a path as
// it stands, else the current directory and then each PATH directory; a name
// without extension as .COM, .EXE, .BAT in every directory first, and only
// then as a host program of that name, so that a host "zip" early on the
// path does not hide ZIP.BAT further along.
std::optional<Program> FindProgram(const std::string& word) {
  std::size_t cut = word.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? word : word.substr(cut + 1);
  if (name.empty()) return std::nullopt;
  std::vector<std::string> dosNames;
  if (name.find('.') == std::string::npos) {
    for (const char* ext : {".COM", ".EXE", ".BAT"}) dosNames.push_back(name + ext);
  }
  std::vector<std::string> hostName = {name};

  std::vector<std::string> dirs;
  if (cut != std::string::npos) {
    std::string dirPart = word.substr(0, cut + 1);
    if (dirPart.size() > 1 && dirPart.back() != ':' && !(dirPart.size() == 3 && dirPart[1] == ':') &&
        dirPart != "/")
      dirPart.pop_back();
    std::optional<std::string> host = HostOf(dirPart);
    if (!host) return std::nullopt;
    dirs.push_back(*host);
  } else {
    dirs.push_back(CurrentHostDir());
    const char* path = getenv("PATH");
    std::string p = path ? path : "";
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      if (end > start) dirs.push_back(p.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::vector<std::string>* candidates : {&dosNames, &hostName}) {
    if (candidates->empty()) continue;
    for (const std::string& dir : dirs)
      if (std::optional<Program> found = FindInDirectory(dir, *candidates)) return found;
  }
  return std::nullopt;
}

// Runs a host program with the arguments and the whole tail, on the same
// terminal; returns its exit code (128 + signal when killed).
int RunExternal(const std::string& host, const std::vector<std::string>& args, const std::string& tail) {
  std::vector<std::string> hostArgs;
  hostArgs.push_back(host);
  for (const std::string& a : args) hostArgs.push_back(ToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : hostArgs) argv.push_back(a.data());
  argv.push_back(nullptr);

  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int reportFd = PrepareChildState();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    setenv("BKD_COMMAND_TAIL", tail.c_str(), 1);
    HandChildState(reportFd);
    execv(host.c_str(), argv.data());
    SayBadCommand();
    _exit(127);
  }
  int status = 0;
  if (pid < 0) {
    Say("Insufficient memory");
    status = 8 << 8;
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A change of directory made by the child stays in force, as on DOS.
  TakeChildState(reportFd);
  FollowCurrentDir();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// ---- Batch files ------------------------------------------------------------------

// The batch file being run: its lines, the next one and its parameters.
struct Batch {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::vector<std::string> params;
};

Flow ExecuteLine(const std::string& line, Batch* batch);

// The prompt: the current directory and '>'.
std::string Prompt() { return CurrentDosDir() + ">"; }

// An environment value for %NAME%, in code page 437.
std::string EnvironmentValue(const std::string& name) {
  HostPath value = GetEnvVar(name.c_str());
  std::string host(value.CStr(), value.Length());
  std::optional<std::string> dos = ToDos(host);
  return dos ? *dos : host;
}

// Makes a batch file the one being run, from its first line with these
// parameters; false ("Batch file missing" said) when it cannot be read.
bool LoadBatch(const std::string& host, const std::vector<std::string>& params, Batch& batch) {
  FILE* f = fopen(host.c_str(), "rb");
  if (!f) {
    Say("Batch file missing");
    return false;
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  batch.lines = command::SplitBatchLines(text);
  batch.next = 0;
  batch.params = params;
  return true;
}

// Runs a batch file line by line; a batch file named by one of its lines
// takes its place (LoadBatch), so control never comes back, as on DOS.
Flow RunBatch(const std::string& host, const std::vector<std::string>& params) {
  Batch batch;
  if (!LoadBatch(host, params, batch)) return Flow::StopBatch;

  bool echoBefore = EchoOn;
  Flow result = Flow::Next;
  while (batch.next < batch.lines.size()) {
    std::string line = batch.lines[batch.next++];
    std::size_t k = 0;
    while (k < line.size() && command::IsBlank(line[k])) ++k;
    line.erase(0, k);
    if (line.empty() || line[0] == ':') continue;
    line = command::SubstituteBatchParameters(line, batch.params, EnvironmentValue);
    if (EchoOn && line[0] != '@') Say(Prompt() + line);
    Flow flow = ExecuteLine(line, &batch);
    if (flow == Flow::Exit) {
      result = Flow::Exit;
      break;
    }
    if (flow == Flow::StopBatch) break;
    if (LastExit == 128 + SIGINT) break;  // Ctrl-C ends the batch job
    if (Interrupted) {
      Interrupted = 0;
      break;
    }
  }
  if (!Interactive) EchoOn = echoBefore;
  return result;
}

// ---- Internal commands ---------------------------------------------------------------

// Changes the directory (a drive letter in the path makes that drive
// current, as the DOS layer does, so that a batch file's "cd D:\X" followed
// by a program works from any drive) and keeps the host in step.
bool ChangeDirectory(const std::string& target) {
  ChangeDirChars(target.data(), target.size());
  if (IoResult() != 0) return false;
  FollowCurrentDir();
  return true;
}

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
  std::string named = namedIn;
  std::optional<std::string> whole = command::HasWildcards(named) ? std::nullopt : HostOf(named);
  if (whole && IsDirectory(*whole)) named += named.back() == '\\' || named.back() == ':' ? "*.*" : "\\*.*";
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

// The date and time of a directory line.
std::string DirStamp(time_t t) {
  tm parts;
  localtime_r(&t, &parts);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year % 100,
                parts.tm_hour, parts.tm_min);
  return buf;
}

// dir: lists a directory or the files matching a pattern.
Flow DoDirectory(const CommandLine& cl, Batch*) {
  bool wide = false, bare = false;
  std::string named;
  for (const std::string& a : cl.args) {
    if (a[0] == '/') {
      std::string sw = command::UpperCase(a);
      if (sw.find('W') != std::string::npos) wide = true;
      if (sw.find('B') != std::string::npos) bare = true;
    } else if (named.empty()) {
      named = a;
    }
  }
  std::string hostDir, pattern = "*.*";
  if (named.empty()) {
    hostDir = CurrentHostDir();
  } else if (std::optional<std::string> whole = command::HasWildcards(named) ? std::nullopt : HostOf(named);
             whole && IsDirectory(*whole)) {
    hostDir = *whole;
  } else {
    std::optional<NamePattern> s = SplitNamePattern(named);
    if (!s || !IsDirectory(s->hostDir)) {
      Say(FileNotFound);
      return Flow::Next;
    }
    hostDir = s->hostDir;
    pattern = s->name;
  }
  std::string dosDir = DosFormOf(hostDir);
  bool root = dosDir.size() == 3 && dosDir[1] == ':';
  std::vector<Entry> entries;
  if (!root && command::DosPatternMatches(pattern, ".")) {
    for (const char* dot : {".", ".."}) {
      Entry e;
      e.dosName = dot;
      if (stat(Join(hostDir, dot).c_str(), &e.st) == 0) entries.push_back(e);
    }
  }
  for (const Entry& e : ListDirectory(hostDir))
    if (!e.hidden && command::DosPatternMatches(pattern, e.dosName)) entries.push_back(e);
  if (!bare) {
    Say("");
    Say(std::string(" Volume in drive ") + (dosDir.size() > 1 && dosDir[1] == ':' ? dosDir.substr(0, 1) : "?") +
        " has no label");
    Say(" Directory of " + dosDir);
    Say("");
  }
  if (entries.empty()) {
    Say(FileNotFound);
    return Flow::Next;
  }
  long long files = 0, dirs = 0, bytes = 0;
  std::string row;
  for (const Entry& e : entries) {
    bool isDir = S_ISDIR(e.st.st_mode);
    if (isDir) ++dirs;
    else {
      ++files;
      bytes += e.st.st_size;
    }
    if (bare) {
      if (e.dosName != "." && e.dosName != "..") Say(e.dosName);
    } else if (wide) {
      std::string cell = isDir ? "[" + e.dosName + "]" : e.dosName;
      cell += std::string(cell.size() < 15 ? 16 - cell.size() : 1, ' ');
      if (!row.empty() && row.size() + cell.size() > 80) {
        Say(row);
        row.clear();
      }
      row += cell;
    } else {
      std::string size = isDir ? "<DIR>         " : PadLeft(Grouped(e.st.st_size), 14);
      Say(DirStamp(e.st.st_mtime) + "    " + size + " " + e.dosName);
    }
  }
  if (!row.empty()) Say(row);
  if (bare) return Flow::Next;
  struct statvfs fs;
  long long free = statvfs(hostDir.c_str(), &fs) == 0 ? static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) : 0;
  Say(PadLeft(std::to_string(files), 16) + " File(s) " + PadLeft(Grouped(bytes), 14) + " bytes");
  Say(PadLeft(std::to_string(dirs), 16) + " Dir(s)  " + PadLeft(Grouped(free), 14) + " bytes free");
  return Flow::Next;
}

// True when the bytes are UTF-8 (a character cut at the end counts as such).
bool LooksLikeUtf8(const char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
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
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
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
  if (value.empty()) unsetenv(name.c_str());
  else setenv(name.c_str(), ToUtf8(value).c_str(), 1);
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

// Copies one host file to another (appending when asked); false on failure.
bool CopyFile(const std::string& from, const std::string& to, bool append) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), st.st_mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  static char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      ssize_t w = write(out, buf + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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
  std::string srcDir;
  std::vector<Entry> files = MatchFiles(names[0], &srcDir);
  if (files.empty()) {
    Say(FileNotFound);
    Say("        0 file(s) copied");
    return Flow::Next;
  }
  std::string target = names.size() > 1 ? names[1] : "";
  std::string targetDir;
  bool intoDir = target.empty() || target.back() == '\\' || target.back() == ':';
  std::optional<std::string> targetHost = target.empty() ? std::nullopt : HostOf(target);
  if (!target.empty() && !command::HasWildcards(target) && targetHost && IsDirectory(*targetHost)) intoDir = true;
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
    if (intoDir) to = Join(targetDir, e.hostName);
    else if (mask) to = Join(targetDir, ToUtf8(command::ApplyRenameMask(e.dosName, maskName)));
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
    if (!CopyFile(from, to, append)) {
      Say("File creation error");
      continue;
    }
    if (!append) ++copied;
  }
  Say(PadLeft(std::to_string(copied), 9) + " file(s) copied");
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
    if (taken || rename(from.c_str(), to.c_str()) != 0) Say("Duplicate file name or file not found");
  }
  return Flow::Next;
}

// md, mkdir: makes a directory.
Flow DoMakeDir(const CommandLine& cl, Batch*) {
  if (cl.args.empty()) {
    Say(MissingParameter);
    return Flow::Next;
  }
  std::optional<std::string> host = HostOf(cl.args[0]);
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
Flow DoRemark(const CommandLine&, Batch*) { return Flow::Next; }

// exit: ends the interpreter (with a number: that exit code).
Flow DoExit(const CommandLine& cl, Batch*) {
  if (!cl.args.empty()) LastExit = std::atoi(cl.args[0].c_str());
  return Flow::Exit;
}

// pause: waits for a key.
Flow DoPause(const CommandLine&, Batch*) {
  Put(STDOUT_FILENO, "Press any key to continue . . .");
  termios saved;
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR && !Interrupted) {
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  EndLine(STDOUT_FILENO);
  return Flow::Next;
}

// goto: goes on at a label of the batch file.
Flow DoGoto(const CommandLine& cl, Batch* batch) {
  if (!batch) return Flow::Next;
  std::string label = cl.args.empty() ? "" : cl.args[0];
  if (!label.empty() && label[0] == ':') label.erase(0, 1);
  for (std::size_t i = 0; i < batch->lines.size(); ++i) {
    std::vector<std::string> words = command::SplitAtBlanks(batch->lines[i]);
    if (!words.empty() && words[0].size() > 1 && words[0][0] == ':' &&
        command::SameIgnoringCase(words[0].substr(1), label)) {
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
    std::optional<std::string> host = command::HasWildcards(words[1]) ? std::nullopt : HostOf(words[1]);
    holds = host ? access(host->c_str(), F_OK) == 0 : !MatchFiles(words[1], &dir).empty();
    then = AfterWords(rest, 2);
  } else {
    std::size_t eq = rest.find("==");
    if (eq == std::string::npos) {
      Say("Syntax error");
      return Flow::Next;
    }
    std::string left = rest.substr(0, eq);
    while (!left.empty() && command::IsBlank(left.back())) left.pop_back();
    std::string after = rest.substr(eq + 2);
    std::vector<std::string> rightWords = command::SplitAtBlanks(after);
    std::string right = rightWords.empty() ? "" : rightWords[0];
    holds = left == right;
    then = AfterWords(after, 1);
  }
  if (then.empty()) {
    Say("Syntax error");
    return Flow::Next;
  }
  if (holds != negate) return ExecuteLine(then, batch);
  return Flow::Next;
}

// The internal commands and what carries each out.
struct InternalCommand {
  const char* name;
  Flow (*run)(const CommandLine&, Batch*);
};
constexpr InternalCommand InternalTable[] = {
    {"CD", DoChangeDir},   {"CHDIR", DoChangeDir}, {"CLS", DoClearScreen}, {"COPY", DoCopy},
    {"DEL", DoDelete},     {"DIR", DoDirectory},   {"ECHO", DoEcho},       {"ERASE", DoDelete},
    {"EXIT", DoExit},      {"GOTO", DoGoto},       {"IF", DoIf},           {"MD", DoMakeDir},
    {"MKDIR", DoMakeDir},  {"PATH", DoPath},       {"PAUSE", DoPause},     {"RD", DoRemoveDir},
    {"REM", DoRemark},     {"REN", DoRename},      {"RENAME", DoRename},   {"RMDIR", DoRemoveDir},
    {"SET", DoSet},        {"TYPE", DoType},       {"VER", DoVersion},
};

// Carries out a parsed line: an internal command, a change of drive, a
// batch file or a program.
Flow Dispatch(const CommandLine& cl, Batch* batch) {
  for (const InternalCommand& c : InternalTable)
    if (command::SameIgnoringCase(cl.name, c.name)) return c.run(cl, batch);
  if (cl.name.size() == 2 && cl.name[1] == ':') {
    ChangeDirChars(cl.name.data(), cl.name.size());
    if (IoResult() != 0) Say("Invalid drive specification");
    FollowCurrentDir();
    return Flow::Next;
  }
  std::optional<Program> program = FindProgram(cl.name);
  if (!program) {
    SayBadCommand();
    LastExit = 1;
    return Flow::Next;
  }
  if (program->batch) {
    // %1 to %9 keep their double quotes, so that a word with a blank stays
    // one word where the batch file uses it.
    std::vector<std::string> params;
    params.push_back(cl.name);
    std::vector<std::string> words = command::SplitWords(cl.tail, false);
    params.insert(params.end(), words.begin(), words.end());
    // Inside a batch file the one named replaces it instead of being run
    // within it: no return, and a file naming itself loops in flat memory.
    if (batch) return LoadBatch(program->host, params, *batch) ? Flow::Next : Flow::StopBatch;
    Flow flow = RunBatch(program->host, params);
    return flow == Flow::Exit ? Flow::Exit : Flow::Next;
  }
  LastExit = RunExternal(program->host, cl.args, cl.tail);
  return Flow::Next;
}

// Takes one command line apart, redirects, and carries it out.
Flow ExecuteLine(const std::string& line, Batch* batch) {
  CommandLine cl = command::ParseCommandLine(line);
  if (!cl.error.empty()) {
    Say(cl.error);
    return Flow::Next;
  }
  Redirection redirection;
  if (!redirection.Apply(cl)) return Flow::Next;
  Flow flow = cl.name.empty() ? Flow::Next : Dispatch(cl, batch);
  redirection.Restore();
  return flow;
}

// The interpreter's command tail in code page 437: BKD_COMMAND_TAIL when it
// belongs to these arguments (it carries the blanks and bytes exactly), else
// the arguments joined with blanks.
std::optional<std::string> TakeCommandTail(int argc, char** argv) {
  const char* given = getenv("BKD_COMMAND_TAIL");
  if (given) {
    std::string tail = given;
    // Split as RunProgram split it into the arguments.
    std::vector<std::string> words = command::SplitWords(tail, true, false);
    bool same = static_cast<int>(words.size()) == argc - 1;
    for (std::size_t k = 0; same && k < words.size(); ++k) same = ToUtf8(words[k]) == argv[k + 1];
    unsetenv("BKD_COMMAND_TAIL");
    if (same) return tail;
  }
  std::string joined;
  for (int k = 1; k < argc; ++k) {
    std::optional<std::string> dos = ToDos(argv[k]);
    if (!dos) return std::nullopt;
    if (k > 1) joined += ' ';
    joined += *dos;
  }
  return joined;
}

void OnInterrupt(int) { Interrupted = 1; }

// The prompt loop of an interpreter started without "/C".
int RunInteractive() {
  Interactive = true;
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  for (;;) {
    Put(STDOUT_FILENO, Prompt());
    std::string line;
    if (!ReadInputLine(line)) {
      EndLine(STDOUT_FILENO);
      return LastExit;
    }
    std::optional<std::string> dos = ToDos(line);
    if (!dos) {
      SayBadCommand();
      continue;
    }
    if (ExecuteLine(*dos, nullptr) == Flow::Exit) return LastExit;
    Say("");  // DOS leaves a blank line before the next prompt
  }
}

}  // namespace

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "COMMAND.COM", CommandHelp, ArgumentRule::DosSwitches);
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "COMMAND: %s\n", message ? message : "cannot start");
    return 1;
  }
  SetIoChecking(false);
  FollowCurrentDir();
  // The machine keeps the drive and directories this interpreter ends in.
  std::atexit(ReportDosState);
  std::optional<std::string> tail = TakeCommandTail(argc, argv);
  if (!tail) {
    SayBadCommand();
    return 1;
  }
  std::size_t i = 0;
  while (i < tail->size() && command::IsBlank((*tail)[i])) ++i;
  std::string rest = tail->substr(i);
  if (rest.empty()) return RunInteractive();
  if (rest.size() >= 2 && rest[0] == '/' && command::UpperAscii(rest[1]) == 'C') {
    ExecuteLine(rest.substr(2), nullptr);
    return LastExit;
  }
  std::fprintf(stderr, "Usage: COMMAND.COM [/C command line]\n");
  return 1;
}
