// COMMAND.COM's redirection: '<' reads a file, '>' and '>>' write one that
// is a regular file reached without a symbolic link (or the null device of
// NUL); standard input and output are put back after the command.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tools/command/interpreter.h"

namespace command {

// Opens a file to write (a redirection's or copy's target, made with mode
// when new) without following a symbolic link and only as a regular file
// (the null device of NUL aside), so that a planted link or FIFO cannot take
// the output elsewhere; -1 with *denied set when the name is refused or not
// writable.
int OpenOutputFile(const std::string& host, bool append, mode_t mode, bool* denied) {
  if (host == "/dev/null") return open(host.c_str(), O_WRONLY | O_CLOEXEC);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd = open(host.c_str(), flags, mode);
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

// Opens the files of '<' and '>'; false (message given) when one fails.
bool Redirection::Apply(const CommandLine& line) {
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
    int fd = host ? OpenOutputFile(*host, line.append, 0666, &denied) : -1;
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
void Redirection::Restore() {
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

// The host file of a redirection; NUL is the null device.
std::optional<std::string> Redirection::RedirectTarget(const std::string& name) {
  std::string base = command::UpperCase(name);
  if (base == "NUL" || base.rfind("NUL.", 0) == 0) return std::string("/dev/null");
  return HostOf(name);
}

}  // namespace command
