// Runs a program with one thing the kernel could refuse it refused:
//
//   refusal_driver tmpfile PROGRAM [ARGS...]
//   refusal_driver symlink PROGRAM [ARGS...]
//
// A seccomp filter makes every open with O_TMPFILE fail with EOPNOTSUPP, as
// on a file system without unnamed temporary files (tmpfile), or every
// symlinkat fail with EPERM, as on one without symbolic links (symlink);
// everything else runs as usual. The program is then started in place of the driver (same process
// id).
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#define DRIVER_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define DRIVER_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "refusal_driver: unknown architecture"
#endif

int main(int argc, char** argv) {
  bool tmpfile = argc >= 3 && std::strcmp(argv[1], "tmpfile") == 0;
  bool links = argc >= 3 && std::strcmp(argv[1], "symlink") == 0;
  if (!tmpfile && !links) {
    std::fprintf(stderr, "usage: refusal_driver tmpfile|symlink PROGRAM [ARGS...]\n");
    return 2;
  }
  // O_TMPFILE is __O_TMPFILE | O_DIRECTORY; the first bit alone marks it.
  constexpr unsigned TmpfileBit = __O_TMPFILE & ~O_DIRECTORY;
  sock_filter noTmpfile[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, DRIVER_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<unsigned>(offsetof(seccomp_data, args) + 2 * sizeof(__u64))),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TmpfileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // As on a FAT file system: symlinkat fails with EPERM.
  sock_filter noLinks[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, DRIVER_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_symlinkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_filter* filter = tmpfile ? noTmpfile : noLinks;
  std::size_t length = tmpfile ? std::size(noTmpfile) : std::size(noLinks);
  sock_fprog program{static_cast<unsigned short>(length), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("refusal_driver: seccomp");
    return 2;
  }
  execv(argv[2], argv + 2);
  std::perror("refusal_driver: exec");
  return 127;
}
