// Child programs: the DOS program path resolved to a host executable, run on
// an 80x25 pseudo-terminal in the DOS current directory, its screen shown in
// the cell buffer until it ends.
#include "dos/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/posix.h"
#include "console/child_screen.h"
#include "console/console.h"
#include "dos/dos.h"

namespace {

// Room for the child's program path, working directory and arguments. The
// tail is never cut: one that does not fit is refused as out of memory.
constexpr std::size_t HostPathRoom = 16384;
constexpr std::size_t TailRoom = 32768;
constexpr std::size_t ArgRoom = TailRoom * 3 + 16;
constexpr int MaxArgs = TailRoom / 2 + 2;

char ProgramHostPath[HostPathRoom];
char WorkHostPath[HostPathRoom];
char TailBytes[TailRoom + 1];
char ArgText[ArgRoom];
char* ArgList[MaxArgs + 1];

// True while a child has the keyboard and Ctrl-C (between the two calls of
// SwapInterruptVectors around a run), and the front end's own Ctrl-C
// handling that is out of force meanwhile.
bool ChildHasKeyboard = false;
struct sigaction FrontEndInterrupt;

// Signals whose disposition the child gets back in their start state.
constexpr int ChildSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,   SIGPIPE, SIGTSTP,
                                SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGALRM};

// The terminal modes of a fresh console: line editing, echo, Ctrl-C as
// interrupt, UTF-8 aware erase.
termios ChildTermios() {
  termios t;
  std::memset(&t, 0, sizeof t);
  t.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | IUTF8 | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 4;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// The DOS error for a failed start of a host program.
int DosErrorOfExec(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ErrFileNotFound;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
    case ETXTBSY:
      return ErrAccessDenied;
    default:
      return ErrNoMemory;
  }
}

// True when a host path names a file directly in the program's own
// directory: the COMMAND.COM that COMSPEC names by its host path when that
// directory lies on no drive.
bool InProgramDirectory(const char* path, std::size_t n) {
  const char* dir = ProgramDirectory();
  std::size_t d = std::strlen(dir);
  std::size_t skip = d == 1 ? 1 : d + 1;
  return n > skip && std::strncmp(path, dir, d) == 0 && path[skip - 1] == '/' &&
         std::memchr(path + skip, '/', n - skip) == nullptr &&
         std::memchr(path, '\0', n) == nullptr;
}

// Resolves the program path into ProgramHostPath: a DOS path matched
// ignoring case, '/' read as '\' on the current drive, so that no program
// outside the drives is run; only a program beside this one is named by its
// host path.
bool ResolveProgram(const char* path, std::size_t n) {
  if (n == 0) return false;
  if (path[0] == '/' && InProgramDirectory(path, n)) {
    if (n >= HostPathRoom) return false;
    std::memcpy(ProgramHostPath, path, n);
    ProgramHostPath[n] = '\0';
    return true;
  }
  return DosToHostPath(path, n, ProgramHostPath, HostPathRoom);
}

// Splits the tail at blanks outside double quotes into ArgList after the
// program, the quotes taken away ("" is an empty argument), each argument
// converted from code page 437 to UTF-8 for the host. False when too long.
bool BuildArguments(const char* tail, std::size_t n) {
  static char word[TailRoom];
  std::size_t used = 0;
  int argc = 0;
  ArgList[argc++] = ProgramHostPath;
  std::size_t i = 0;
  while (i < n) {
    while (i < n && tail[i] == ' ') ++i;
    if (i >= n) break;
    std::size_t len = 0;
    bool quoted = false;
    while (i < n && (quoted || tail[i] != ' ')) {
      if (tail[i] == '"')
        quoted = !quoted;
      else
        word[len++] = tail[i];
      ++i;
    }
    std::size_t outLen = 0;
    if (argc >= MaxArgs || used >= ArgRoom) return false;
    if (!Cp437ToUtf8(word, len, ArgText + used, ArgRoom - used - 1, &outLen)) return false;
    ArgText[used + outLen] = '\0';
    ArgList[argc++] = ArgText + used;
    used += outLen + 1;
  }
  ArgList[argc] = nullptr;
  return true;
}

// In the forked child: working directory, environment, signals, then the
// program. Reports a failure through errorPipe and never returns.
[[noreturn]] void StartChild(int errorPipe, int reportFd) {
  for (int sig : ChildSignals) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  int err = 0;
  if (chdir(WorkHostPath) != 0) err = errno;
  if (err == 0) {
    setenv("BKD_COMMAND_TAIL", TailBytes, 1);
    HandChildState(reportFd);
    // The child's terminal is the emulation, not the user's terminal.
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLUMNS");
    unsetenv("LINES");
    execv(ProgramHostPath, ArgList);
    err = errno;
  }
  WriteAll(errorPipe, &err, sizeof err);
  _exit(127);
}

// Waits for the child without blocking; true once it has ended.
bool ChildEnded(pid_t pid, int* status) {
  pid_t r = waitpid(pid, status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// Shows the child's screen in the cell buffer and hands it the keyboard
// until it has ended and its output is drained; reaps it. Returns its wait
// status.
int WatchChild(int master, pid_t pid) {
  ChildScreenStart(master);
  int status = 0;
  bool ended = false;
  while (ChildScreenStep()) {
    if (ChildEnded(pid, &status)) {
      ended = true;
      break;
    }
  }
  if (ended) {
    ChildScreenDrain();
  } else {
    WaitForChild(pid, &status);
  }
  ChildScreenEnd();
  return status;
}

}  // namespace

int ChildExitCode = -1;

void RunProgramChars(const char* path, std::size_t pn, const char* tail, std::size_t tn) {
  ChildExitCode = -1;
  if (!ResolveProgram(path, pn)) {
    DosStatus = ErrFileNotFound;
    return;
  }
  struct stat st;
  if (stat(ProgramHostPath, &st) != 0) {
    DosStatus = errno == EACCES ? ErrAccessDenied : ErrFileNotFound;
    return;
  }
  if (!S_ISREG(st.st_mode) || access(ProgramHostPath, X_OK) != 0) {
    DosStatus = ErrAccessDenied;
    return;
  }
  HostPath dir = CurrentDir(0);
  if (!DosToHostPath(dir.CStr(), dir.Length(), WorkHostPath, HostPathRoom)) {
    DosStatus = ErrPathNotFound;
    return;
  }
  if (tn > TailRoom || !BuildArguments(tail, tn)) {
    DosStatus = ErrNoMemory;
    return;
  }
  std::memcpy(TailBytes, tail, tn);
  TailBytes[tn] = '\0';

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    DosStatus = ErrNoMemory;
    return;
  }
  int reportFd = PrepareChildState();
  ConsoleFlush();
  termios modes = ChildTermios();
  winsize size = {static_cast<unsigned short>(ScreenRows),
                  static_cast<unsigned short>(ScreenColumns), 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &modes, &size);
  if (pid < 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    if (reportFd >= 0) close(reportFd);
    DosStatus = ErrNoMemory;
    return;
  }
  if (pid == 0) {
    close(errorPipe[0]);
    StartChild(errorPipe[1], reportFd);
  }
  close(errorPipe[1]);
  int err = 0;
  ssize_t got = ReadSome(errorPipe[0], &err, sizeof err);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status;
    WaitForChild(pid, &status);
    close(master);
    if (reportFd >= 0) close(reportFd);
    DosStatus = DosErrorOfExec(err);
    return;
  }
  int status = WatchChild(master, pid);
  close(master);
  // A drive or directory change the child made stays in force, as on DOS.
  TakeChildState(reportFd);
  ChildExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  DosStatus = 0;
}

void SwapInterruptVectors() {
  // While a child runs, Ctrl-C reaches it through its own terminal (the
  // keys are passed on); a SIGINT sent to the front end itself is ignored.
  if (!ChildHasKeyboard) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &FrontEndInterrupt);
  } else {
    sigaction(SIGINT, &FrontEndInterrupt, nullptr);
  }
  ChildHasKeyboard = !ChildHasKeyboard;
}
