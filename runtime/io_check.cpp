// I/O checking as a DOS program's run-time library does it, and the ways
// out: the orderly end and the fatal run-time error report.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cp437.h"
#include "base/text.h"
#include "base/utf8.h"
#include "runtime/runtime.h"

namespace {

bool IoChecking = true;
int IoError = 0;
// Where the pending error arose, "(after OPERATION PATH)": the checked
// operation that later finds it names it in the report, so that a write
// stopped by a listing that could not be read says which file it was.
HostPath PendingOrigin;

// Writes a code page 437 text to stderr as UTF-8, so that it reads right in
// the host's terminal.
void PrintCp437(const char* s) {
  for (; *s; ++s) {
    unsigned char b = static_cast<unsigned char>(*s);
    char enc[4];
    std::size_t len = EncodeUtf8(b < 0x80 ? b : Cp437Glyphs[b], enc);
    std::fwrite(enc, 1, len, stderr);
  }
}

}  // namespace

void ResetIoChecking() {
  IoChecking = true;
  IoError = 0;
}

void SetIoChecking(bool on) {
  IoChecking = on;
}

int IoResult() {
  int code = IoError;
  IoError = 0;
  return code;
}

int IoPending() {
  return IoError;
}

void CheckIo(const char* location) {
  if (IoChecking && IoError != 0) RunError(IoError, location, PendingOrigin.CStr());
}

void IoFail(int code, const char* location, const char* path) {
  if (code == 0) return;
  if (IoChecking) RunError(code, location, path);
  if (IoError != 0) return;
  IoError = code;
  PendingOrigin = "(after ";
  PendingOrigin.Append(location ? location : "");
  if (path && *path) {
    PendingOrigin.Append(" ");
    PendingOrigin.Append(path);
  }
  PendingOrigin.Append(")");
}

void RunError(int code, const char* location, const char* path) {
  RunExitProcs();
  std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %d at ", code);
  PrintCp437(location ? location : "");
  if (path && *path) {
    std::fputc(' ', stderr);
    PrintCp437(path);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(code);
}

void Terminate(int code) {
  RunExitProcs();
  std::fflush(stdout);
  std::exit(code);
}
