// COMMAND.COM's pipes "a | b | c", carried out as DOS did: each command
// runs to its end with its output in a temporary file, which is then the
// next command's input. No host shell and no host pipe are involved. The
// temporary files lie in TEMP's directory (else the current drive's root,
// else the current directory) and have no name there: made without one
// where the file system can, else removed the moment they are open, so that
// none is left behind, whatever ends the interpreter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

// A temporary file without a name in a host directory; -1 when none can
// be made there.
int UnnamedFileIn(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "PIPE%04X.$$$",
                  static_cast<unsigned>((getpid() * 31 + attempt * 7919) & 0xFFFF));
    std::string path = Join(dir, name);
    fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(path.c_str());  // ours alone (O_EXCL): gone at once
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A temporary file for a pipe: in TEMP's or TMP's directory (DOS paths),
// else in the current drive's root, else in the current directory.
int CreatePipeFile() {
  std::vector<std::string> dirs;
  for (const char* var : {"TEMP", "TMP"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::optional<std::string> dos = ToDos(value);
    std::optional<std::string> host = dos ? HostOf(*dos) : std::nullopt;
    if (host && IsDirectory(*host)) dirs.push_back(*host);
  }
  std::string current = CurrentDosDir();
  if (std::optional<std::string> root = HostOf(current.substr(0, 3))) dirs.push_back(*root);
  dirs.push_back(CurrentHostDir());
  for (const std::string& dir : dirs) {
    int fd = UnnamedFileIn(dir);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Points a standard descriptor at fd for one command; the old one is kept.
int Swap(int fd, int standard) {
  int saved = dup(standard);
  dup2(fd, standard);
  return saved;
}

void PutBack(int saved, int standard) {
  if (saved < 0) return;
  dup2(saved, standard);
  close(saved);
}

}  // namespace

// Runs the commands of a pipeline one after the other, each reading what
// the one before wrote. Ctrl-C stops the pipeline where it is.
Flow RunPipeline(const std::vector<std::string>& commands, Batch* batch) {
  int input = -1;
  Flow flow = Flow::Next;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    int output = -1;
    if (k + 1 < commands.size()) {
      output = CreatePipeFile();
      if (output < 0) {
        Say("Intermediate file error during pipe");
        break;
      }
    }
    if (input >= 0) lseek(input, 0, SEEK_SET);
    int savedIn = input >= 0 ? Swap(input, STDIN_FILENO) : -1;
    int savedOut = output >= 0 ? Swap(output, STDOUT_FILENO) : -1;
    flow = ExecuteLine(commands[k], batch);
    PutBack(savedOut, STDOUT_FILENO);
    PutBack(savedIn, STDIN_FILENO);
    if (input >= 0) close(input);
    input = output;
    if (flow != Flow::Next || Interrupted) break;
  }
  if (input >= 0) close(input);
  return flow;
}

}  // namespace command
