// COMMAND.COM's redirection: '<' reads a file, '>' and '>>' write one that
// is a regular file reached without a symbolic link, or a DOS device;
// standard input and output are put back after the command.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tools/command/interpreter.h"

namespace command {

// Opens a file to write (a redirection's or copy's target, made with mode
// when new) without following a symbolic link and only as a regular file,
// so that a planted link or FIFO cannot take the output elsewhere; -1 with
// *denied set when the name is refused or not writable.
int OpenOutputFile(const std::string& host, bool append, mode_t mode, bool* denied) {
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

// Opens the files (or devices) of '<' and '>'; false (message given) when
// one fails.
bool Redirection::Apply(const CommandLine& line) {
  if (!line.input.empty()) {
    std::optional<DeviceRef> device = DeviceNamed(line.input);
    std::optional<std::string> host = device ? std::nullopt : HostOf(line.input);
    int fd = device ? OpenDeviceInput(*device)
             : host ? open(host->c_str(), O_RDONLY | O_CLOEXEC)
                    : -1;
    if (fd < 0) {
      if (!device) Say(FileNotFound);
      return false;
    }
    savedIn = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  if (!line.output.empty()) {
    std::optional<DeviceRef> device = DeviceNamed(line.output);
    DeviceOutput out;
    bool denied = false;
    if (device) {
      if (!out.Open(*device)) {
        Restore();
        return false;
      }
    } else if (std::optional<std::string> host = HostOf(line.output)) {
      out.fd = OpenOutputFile(*host, line.append, 0666, &denied);
    }
    if (out.fd < 0) {
      Restore();
      Say(denied ? "Access denied" : "File creation error");
      return false;
    }
    savedOut = dup(STDOUT_FILENO);
    dup2(out.fd, STDOUT_FILENO);
    close(out.fd);
    printer = out.printer;
  }
  return true;
}

// Puts standard input and output back; a printer prints once its text ends.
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
  if (printer > 0) {
    DeviceOutput done;
    done.printer = printer;
    printer = -1;
    done.Close();
  }
}

}  // namespace command
