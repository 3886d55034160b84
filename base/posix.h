// The host's system calls as every program of Brackenday uses them: a call
// cut short by a signal (EINTR) is made again, and a write goes on until all
// its bytes are out. One place for these habits, for the console, the DOS
// layer and our tools alike. Where a caller must see EINTR (to stop at
// Ctrl-C), it calls the system itself.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>

extern char** environ;

// Writes all n bytes to fd, going on after a partial or interrupted write.
// False when a write fails (errno says why: EAGAIN on a full non-blocking
// descriptor) or takes nothing (errno ENOSPC); what was written stays written.
inline bool WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// read(2), made again when a signal cuts it short: what is there (up to n
// bytes), 0 at the end, -1 with errno on an error.
inline ssize_t ReadSome(int fd, void* buf, std::size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// pread(2) at offset, made again when a signal cuts it short.
inline ssize_t ReadSomeAt(int fd, void* buf, std::size_t n, off_t offset) {
  ssize_t r;
  do {
    r = pread(fd, buf, n, offset);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Reads exactly n bytes at offset; false when the file ends first or a read
// fails.
inline bool ReadAllAt(int fd, void* buf, std::size_t n, off_t offset) {
  char* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ReadSomeAt(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Waits for child pid to end, through any signal that arrives meanwhile;
// waitpid's result (pid, or -1 with errno such as ECHILD).
inline pid_t WaitForChild(pid_t pid, int* status) {
  pid_t r;
  do {
    r = waitpid(pid, status, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The path of program in a PATH directory (an empty entry is the current
// one, as execvp reads it) that holds it as an executable regular file;
// empty when none does.
inline std::string FindOnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string p = path ? path : "";
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string full = (j > i ? p.substr(i, j - i) : std::string(".")) + "/" + program;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return full;
    i = j + 1;
  }
  return "";
}

// Starts the program at path, named argv0, with its standard input read
// from a pipe: the pipe's end to write, or -1 with errno saying why.
inline int SpawnReadingPipe(const std::string& path, const char* argv0, pid_t* pid) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[0], STDIN_FILENO);
  char* argv[] = {const_cast<char*>(argv0), nullptr};
  int rc = posix_spawn(pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[0]);
  if (rc != 0) {
    close(pipefd[1]);
    errno = rc;
    return -1;
  }
  return pipefd[1];
}
