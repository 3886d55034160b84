// Runs a program as on a slow disk, where reading a directory takes a while:
//
//   slow_disk_driver PROGRAM [ARGS...]
//
// Every directory read of the program (getdents64) waits SLOW_DISK_MS
// milliseconds (default 20) before it is carried out, so that walking a
// tree of a few hundred directories lasts many seconds. A seccomp filter
// hands each such call to a helper process, which lets it go on after the
// wait; at the first one it writes "slow disk: reading a directory" to
// standard error. The program is started in place of the driver (same
// process id); the helper, its child, ends with it.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#define DRIVER_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define DRIVER_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "slow_disk_driver: unknown architecture"
#endif

namespace {

// Answers the filtered calls until the program has ended.
[[noreturn]] void Supervise(int listener, long delayMs, pid_t program) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != program) _exit(0);
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  bool told = false;
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    int ready = poll(&p, 1, 500);
    if (getppid() != program) _exit(0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) _exit(0);
    if (ready == 0) continue;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) _exit(0);
    seccomp_notif req;
    std::memset(&req, 0, sizeof req);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      _exit(0);
    }
    if (!told) {
      const char text[] = "slow disk: reading a directory\r\n";
      if (write(2, text, sizeof text - 1) < 0) {
      }
      told = true;
    }
    timespec wait{delayMs / 1000, (delayMs % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    seccomp_notif_resp resp;
    std::memset(&resp, 0, sizeof resp);
    resp.id = req.id;
    resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // Fails when the call was given up meanwhile (a signal): it comes again.
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: slow_disk_driver PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* ms = std::getenv("SLOW_DISK_MS");
  long delayMs = ms ? std::atol(ms) : 20;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, DRIVER_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::perror("slow_disk_driver: no_new_privs");
    return 2;
  }
  long listener =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) {
    std::perror("slow_disk_driver: seccomp");
    return 2;
  }
  pid_t self = getpid();
  pid_t helper = fork();
  if (helper < 0) {
    std::perror("slow_disk_driver: fork");
    return 2;
  }
  if (helper == 0) Supervise(static_cast<int>(listener), delayMs, self);
  close(static_cast<int>(listener));
  execv(argv[1], argv + 1);
  std::perror("slow_disk_driver: exec");
  return 127;
}
