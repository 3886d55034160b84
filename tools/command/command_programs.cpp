// COMMAND.COM's program search and start: a command word found as DOS finds
// it (.COM, .EXE, .BAT in each directory, then a host program) and a host
// program run on the same terminal, the machine's drives handed over and
// taken back.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/posix.h"
#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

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
std::optional<Program> FindInDirectory(const std::string& dir,
                                       const std::vector<std::string>& candidates) {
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
            if (caseless[k].empty() && command::SameIgnoringCase(e->d_name, hostNames[k]))
              caseless[k] = e->d_name;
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

}  // namespace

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
    if (dirPart.size() > 1 && dirPart.back() != ':' &&
        !(dirPart.size() == 3 && dirPart[1] == ':') && dirPart != "/")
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
int RunExternal(const std::string& host, const std::vector<std::string>& args,
                const std::string& tail) {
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
    WaitForChild(pid, &status);
  }
  // A change of directory made by the child stays in force, as on DOS.
  TakeChildState(reportFd);
  FollowCurrentDir();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) Interrupted = 1;  // Ctrl-C ended it
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace command
