// The machine's current drive and directories, shared with child programs as
// on DOS: a child starts in them (BKD_DOS_STATE), and our COMMAND.COM writes
// its own at its end into a descriptor it inherited (BKD_DOS_REPORT), which
// the parent makes current once the child has gone. A host program that is
// not ours writes nothing and so leaves the state as it was.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

constexpr const char* StateVariable = "BKD_DOS_STATE";
constexpr const char* ReportVariable = "BKD_DOS_REPORT";
// The name of the report descriptor; one with another name is not ours.
constexpr const char* ReportName = "bkd-dos-state";

// A state: 26 drives of up to HostPath::Capacity code page 437 characters,
// each up to 3 bytes in UTF-8.
constexpr std::size_t StateRoom = (HostPath::Capacity * 3 + 2) * DriveCount + 2;

constexpr std::size_t MaxHandedState = 65536;

char StateText[StateRoom];
char ReportText[StateRoom];
char ChildFdText[16];
// The descriptor this process reports its state to, -1 when none.
int ReportFd = -1;

// True when fd is a report descriptor made by OpenChildStateReport: a
// memory file of that name, so that a number met by chance in the
// environment is never written to.
bool IsReportDescriptor(int fd) {
  if (fd < 3 || fcntl(fd, F_GET_SEALS) < 0) return false;
  char link[64], target[128];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  std::size_t len = std::strlen(ReportName);
  return std::strncmp(target, "/memfd:", 7) == 0 &&
         std::strncmp(target + 7, ReportName, len) == 0 &&
         (target[7 + len] == '\0' || target[7 + len] == ' ');
}

}  // namespace

void TakeHandedDownState() {
  if (const char* state = std::getenv(StateVariable)) TakeDosState(state, std::strlen(state), true);
  unsetenv(StateVariable);
  if (const char* report = std::getenv(ReportVariable)) {
    char* end = nullptr;
    long fd = std::strtol(report, &end, 10);
    if (end != report && *end == '\0' && fd > 0 && fd < 65536 &&
        IsReportDescriptor(static_cast<int>(fd))) {
      ReportFd = static_cast<int>(fd);
      // Our own children get a descriptor of their own, never this one.
      fcntl(ReportFd, F_SETFD, FD_CLOEXEC);
    }
  }
  unsetenv(ReportVariable);
}

void ReportDosState() {
  if (ReportFd < 0) return;
  std::size_t n = DosStateText(StateText, sizeof StateText);
  if (n == 0 || ftruncate(ReportFd, 0) != 0) return;
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(ReportFd, StateText + done, n - done, static_cast<off_t>(done));
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

int PrepareChildState() {
  // A state too long for the environment is not handed: the child then
  // starts from its working directory alone.
  std::size_t n = DosStateText(StateText, sizeof StateText);
  if (n == 0 || n > MaxHandedState) StateText[0] = '\0';
  int fd = memfd_create(ReportName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0) std::snprintf(ChildFdText, sizeof ChildFdText, "%d", fd);
  return fd;
}

void HandChildState(int reportFd) {
  if (StateText[0] != '\0')
    setenv(StateVariable, StateText, 1);
  else
    unsetenv(StateVariable);
  unsetenv(ReportVariable);
  if (reportFd >= 0 && fcntl(reportFd, F_SETFD, 0) == 0) setenv(ReportVariable, ChildFdText, 1);
}

void TakeChildState(int reportFd) {
  if (reportFd < 0) return;
  std::size_t n = 0;
  for (;;) {
    ssize_t r = pread(reportFd, ReportText + n, sizeof ReportText - 1 - n, static_cast<off_t>(n));
    if (r <= 0) break;
    n += static_cast<std::size_t>(r);
    if (n == sizeof ReportText - 1) break;
  }
  close(reportFd);
  if (n > 0) TakeDosState(ReportText, n, false);
}
