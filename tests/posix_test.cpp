// base/posix.h: a write goes on until all its bytes are out, a read at an
// offset takes exactly what was asked, and a wait for a child goes on
// through signals that arrive meanwhile.
#include "base/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// A pipe whose reader takes 1000 bytes at a time gets all of a large write.
TEST(Posix, WriteAllGoesOnAfterPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    _exit(WriteAll(fds[1], data.data(), data.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[1000];
  for (ssize_t n; (n = ReadSome(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(WaitForChild(pid, &status), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, data);
}

// A full non-blocking descriptor ends the write with false and EAGAIN.
TEST(Posix, WriteAllStopsAtAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  std::string data(1 << 20, 'x');
  errno = 0;
  EXPECT_FALSE(WriteAll(fds[1], data.data(), data.size()));
  EXPECT_EQ(errno, EAGAIN);
  close(fds[0]);
  close(fds[1]);
}

// Exactly the bytes asked for at an offset; false past the end of the file.
TEST(Posix, ReadAllAtTakesExactlyWhatWasAsked) {
  char name[] = "/tmp/bkd-posix-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  ASSERT_TRUE(WriteAll(fd, "0123456789", 10));
  struct Case {
    off_t offset;
    std::size_t length;
    bool read;
    const char* bytes;
  };
  const Case cases[] = {
      {0, 10, true, "0123456789"}, {3, 4, true, "3456"},    {8, 2, true, "89"},
      {8, 3, false, nullptr},      {10, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    std::string buf(c.length, '\0');
    EXPECT_EQ(ReadAllAt(fd, buf.data(), c.length, c.offset), c.read);
    if (c.read) {
      EXPECT_EQ(buf, c.bytes);
    }
  }
  close(fd);
}

// The child waits on this pipe; the 20th alarm tells it to end.
int AlarmPipe[2] = {-1, -1};
volatile sig_atomic_t Alarms = 0;
void OnAlarm(int) {
  Alarms = Alarms + 1;
  if (Alarms == 20) {
    char go = 1;
    (void)!write(AlarmPipe[1], &go, 1);
  }
}

// Signals arriving while the child runs (without SA_RESTART) do not end the
// wait before the child does: the child ends only once 20 have come.
TEST(Posix, WaitForChildGoesOnThroughSignals) {
  ASSERT_EQ(pipe(AlarmPipe), 0);
  struct sigaction sa = {}, old = {};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char go = 0;
    while (read(AlarmPipe[0], &go, 1) < 0 && errno == EINTR) {
    }
    _exit(7);
  }
  itimerval every = {{0, 5000}, {0, 5000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  int status = 0;
  pid_t r = WaitForChild(pid, &status);
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  close(AlarmPipe[0]);
  close(AlarmPipe[1]);
  ASSERT_EQ(r, pid);
  EXPECT_GE(Alarms, 20);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
