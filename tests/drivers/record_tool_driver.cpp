// A stand-in for PKZIP.EXE or PKUNZIP.EXE that records how it was started.
// Tests copy it into a home directory under a tool's name. Each run appends
// to the file named by RECORD_TOOL_LOG (default: toolruns.log beside the
// program) a block of lines:
//   program=<own file name>
//   cwd=<host working directory>
//   tail=<BKD_COMMAND_TAIL, byte for byte>   (or "tail-unset")
//   arg=<argument>                           (one line per argument)
//   list=<content of an @file argument, CR and LF shown as <CR> and <LF>>
//   end
// It prints one line, "RECORDED <own file name>", on standard error (so that
// a redirected listing stays as the real tool writes it), and, when
// RECORD_TOOL_DELEGATE names a directory, then runs the program of its own
// name from there with the same arguments, so a real tool still does the work.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string OwnPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ShowLineEnds(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "<CR>";
    else if (c == '\n')
      out += "<LF>";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = OwnPath();
  std::string name = BaseName(self);
  const char* logEnv = std::getenv("RECORD_TOOL_LOG");
  std::string log = logEnv && *logEnv ? logEnv : DirName(self) + "/toolruns.log";

  std::ostringstream record;
  record << "program=" << name << "\n";
  char cwd[PATH_MAX];
  record << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  const char* tail = std::getenv("BKD_COMMAND_TAIL");
  if (tail)
    record << "tail=" << tail << "\n";
  else
    record << "tail-unset\n";
  for (int i = 1; i < argc; ++i) {
    record << "arg=" << argv[i] << "\n";
    if (argv[i][0] == '@') {
      std::ifstream in(argv[i] + 1, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      record << "list=" << (in ? ShowLineEnds(content.str()) : std::string("<missing>")) << "\n";
    }
  }
  record << "end\n";
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << record.str();
  }
  std::fprintf(stderr, "RECORDED %s\r\n", name.c_str());

  const char* delegate = std::getenv("RECORD_TOOL_DELEGATE");
  if (delegate && *delegate) {
    std::string real = std::string(delegate) + "/" + name;
    execv(real.c_str(), argv);
    std::fprintf(stderr, "record_tool: cannot run %s: %s\r\n", real.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
