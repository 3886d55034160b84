// The shared parts of PKZIP.EXE and PKUNZIP.EXE: output rules, names,
// wildcards, paths, list files, the terminal and the member listing.
#include "tools/archive/archive_common.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <unordered_map>

#include "base/cp437.h"
#include "base/dos_devices.h"
#include "base/dos_pattern.h"
#include "base/utf8.h"
#include "dos/dos.h"

namespace archive {

std::atomic<bool> Interrupted{false};

namespace {

const char* gToolName = "PKZIP";
bool gDosInForce = false;
bool gInsideDos = true;
// The working directory a tool started from a Linux shell resolves
// relative host paths against.
std::string gWorkingDirectory;
bool gOutputTerminal = false;
// The character set of the user's locale, for output outside DOS.
std::string gLocaleCodeset = "UTF-8";
iconv_t gToLocale = reinterpret_cast<iconv_t>(-1);

// Records a stop request; the work loops look at the flag.
void OnStopSignal(int) {
  Interrupted.store(true);
}

// Decodes one UTF-8 character at s[*i]; -1 for a malformed sequence (one
// byte is then taken).
long DecodeOne(const std::string& s, std::size_t* i) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), i);
}

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp) {
  char enc[4];
  out.append(enc, EncodeUtf8(cp, enc));
}

// True when the bytes are well-formed UTF-8 holding a character beyond ASCII.
bool IsUtf8BeyondAscii(const std::string& s) {
  bool beyond = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) beyond = true;
    if (DecodeOne(s, &i) < 0) return false;
  }
  return beyond;
}

// Case folding of one code point.
char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

// Runs poll on standard input until it is readable; false after Ctrl-C.
bool WaitForInput() {
  for (;;) {
    if (Interrupted.load()) return false;
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, 250);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Reads one line from standard input byte by byte (so that nothing after
// the line is consumed); false at end of input with nothing read.
bool ReadRawLine(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    if (!WaitForInput()) return false;
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(c);
  }
  return true;
}

}  // namespace

void StartTool(const char* toolName) {
  gToolName = toolName;
  // The user's character set first: case folding then works in C.UTF-8.
  if (std::setlocale(LC_CTYPE, "")) gLocaleCodeset = nl_langinfo(CODESET);
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
  // Our DOS programs (the front end's RunProgram, COMMAND.COM) give every
  // child its command tail in BKD_COMMAND_TAIL and the machine's state in
  // BKD_DOS_STATE: a tool that has either runs inside the DOS machine.
  gInsideDos =
      std::getenv("BKD_COMMAND_TAIL") != nullptr || std::getenv("BKD_DOS_STATE") != nullptr;
  const char* message = nullptr;
  // Inside, every path is a DOS path on the drive map, and a start outside
  // every mapped drive could reach only host paths beyond it, so the tool
  // stops, as COMMAND.COM does. From a Linux shell the map serves only the
  // words that begin with a mapped drive letter; a malformed one still stops.
  gDosInForce = gInsideDos ? DosStart(&message) : DosStartOutside(&message);
  if (!gDosInForce) {
    std::fprintf(stderr, "%s: %s\n", toolName, message ? message : "cannot start the DOS layer");
    std::exit(ExitUsage);
  }
  if (!gInsideDos) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) gWorkingDirectory = cwd;
  }
  gOutputTerminal = isatty(1) != 0;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A write past a file size limit or into a closed pipe fails as an error
  // instead of killing the program half-way through writing.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

const char* ToolName() {
  return gToolName;
}

bool InsideDos() {
  return gInsideDos;
}

bool OutputIsCp437() {
  return gInsideDos;
}

const char* LineEnd() {
  return gInsideDos && !gOutputTerminal ? "\r\n" : "\n";
}

bool OutputIsTerminal() {
  return gOutputTerminal;
}

std::string Cp437Form(const std::string& utf8, bool* substituted) {
  std::string out;
  bool sub = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    long cp = DecodeOne(utf8, &i);
    int b = cp < 0 ? -1 : UnicodeTo437(static_cast<char32_t>(cp));
    // Control bytes would end or break a line of a DOS text file.
    if (b < 0x20 || b == 0x7F) {
      out.push_back('?');
      sub = true;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  if (substituted) *substituted = sub;
  return out;
}

namespace {

// Appends one character in the locale's character set; '?' when it has no
// form there.
void AppendInLocale(std::string& out, char32_t c) {
  if (c < 0x80 || gLocaleCodeset == "UTF-8") {
    AppendUtf8(out, c);
    return;
  }
  if (gToLocale == reinterpret_cast<iconv_t>(-1))
    gToLocale = iconv_open(gLocaleCodeset.c_str(), "UTF-8");
  std::string in;
  AppendUtf8(in, c);
  char converted[16];
  char* from = in.data();
  char* to = converted;
  std::size_t fromLeft = in.size(), toLeft = sizeof converted;
  if (gToLocale == reinterpret_cast<iconv_t>(-1) ||
      iconv(gToLocale, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
      iconv(gToLocale, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) {
    iconv(gToLocale, nullptr, nullptr, nullptr, nullptr);
    out.push_back('?');
    return;
  }
  out.append(converted, static_cast<std::size_t>(to - converted));
}

}  // namespace

namespace {
// True when every byte is printable ASCII, the same in every form.
bool PlainAscii(const std::string& s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}
}  // namespace

std::string DisplayName(const std::string& utf8, bool* substituted) {
  if (PlainAscii(utf8)) {
    if (substituted) *substituted = false;
    return utf8;
  }
  bool sub = false;
  std::string cp = Cp437Form(utf8, &sub);
  if (substituted) *substituted = sub;
  if (OutputIsCp437()) return cp;
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    long c = DecodeOne(utf8, &i);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
      out.push_back('?');
    else
      AppendInLocale(out, static_cast<char32_t>(c));
  }
  return out;
}

namespace {
// Where this thread's output goes while it is captured; null writes it.
thread_local CapturedOutput* gCapture = nullptr;
}  // namespace

void CaptureOutput(CapturedOutput* into) {
  gCapture = into;
}

namespace {
// Adds text to what is captured: to the last piece when it goes to the
// same stream.
void Capture(bool toError, const std::string& text, const char* end = "") {
  std::vector<CapturedOutput::Piece>& pieces = gCapture->pieces;
  if (pieces.empty() || pieces.back().toError != toError) pieces.push_back({toError, ""});
  pieces.back().text.append(text).append(end);
}
}  // namespace

bool OutputCaptured() {
  return gCapture != nullptr;
}

void ReplayOutput(CapturedOutput& out) {
  for (const CapturedOutput::Piece& p : out.pieces) {
    if (p.toError) {
      std::fflush(stdout);
      std::fwrite(p.text.data(), 1, p.text.size(), stderr);
      std::fflush(stderr);
    } else {
      std::fwrite(p.text.data(), 1, p.text.size(), stdout);
    }
  }
  out.pieces.clear();
}

void OutLine(const std::string& text) {
  if (gCapture) {
    Capture(false, text, LineEnd());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs(LineEnd(), stdout);
  std::fflush(stdout);
}

void OutText(const std::string& text) {
  if (gCapture) {
    Capture(false, text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void OutBuffered(const std::string& text) {
  if (gCapture) {
    Capture(false, text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Complain(const std::string& message) {
  std::string line = std::string(gToolName) + ": " + message + "\n";
  if (gCapture) {
    Capture(true, line);
    return;
  }
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string DecodeName(const std::string& bytes) {
  if (IsUtf8BeyondAscii(bytes)) return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      AppendUtf8(out, Cp437Glyphs[c]);
  }
  return out;
}

std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t at = i;
    long cp = DecodeOne(utf8, &i);
    out.push_back(cp < 0 ? 0xDC00 + static_cast<unsigned char>(utf8[at])
                         : static_cast<char32_t>(cp));
  }
  return out;
}

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool WildcardMatch(const std::string& patternUtf8, const std::string& nameUtf8) {
  std::u32string p = CodePoints(patternUtf8);
  std::u32string s = CodePoints(nameUtf8);
  return MatchDosPatternUnits(p.data(), p.size(), s.data(), s.size(), Fold);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  std::u32string x = CodePoints(a), y = CodePoints(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (Fold(x[i]) != Fold(y[i])) return false;
  return true;
}

bool DosPathsInForce() {
  return gDosInForce;
}

// The host path of a name that cannot travel in code page 437 (a character
// it lacks, a control character): taken apart by hand as the DOS layer would
// take a DOS path, names kept exactly, '/' and '\\' both separators, never
// above the root of its drive. False when it leaves the drive.
static bool ResolveHostSpelling(const std::string& utf8, std::string* hostPath) {
  std::size_t i = 0;
  std::string drive;
  if (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha(static_cast<unsigned char>(utf8[0]))) {
    drive = utf8.substr(0, 2);
    i = 2;
  }
  bool fromRoot = i < utf8.size() && (utf8[i] == '/' || utf8[i] == '\\');
  std::vector<char> buf(8192);
  std::string rootDos = (drive.empty() ? std::string(CurrentDir(0).CStr(), 2) : drive) + "\\";
  if (!DosToHostPath(rootDos.data(), rootDos.size(), buf.data(), buf.size())) return false;
  std::string root = buf.data();
  std::string start = fromRoot ? rootDos : drive;
  if (!DosToHostPath(start.data(), start.size(), buf.data(), buf.size())) return false;
  std::string host = buf.data();
  while (i < utf8.size()) {
    while (i < utf8.size() && (utf8[i] == '/' || utf8[i] == '\\')) ++i;
    std::size_t j = i;
    while (j < utf8.size() && utf8[j] != '/' && utf8[j] != '\\') ++j;
    std::string part = utf8.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (host.size() <= root.size()) return false;
      std::size_t slash = host.find_last_of('/');
      host = slash == 0 ? std::string("/") : host.substr(0, slash);
      if (host.size() < root.size()) return false;
      continue;
    }
    host += (host == "/" ? "" : "/") + part;
  }
  *hostPath = host;
  return true;
}

namespace {

// True when the word begins with the letter of a mapped drive and a colon.
bool NamesMappedDrive(const std::string& given) {
  if (given.size() < 2 || given[1] != ':' || !std::isalpha(static_cast<unsigned char>(given[0])))
    return false;
  char host[8192];
  return DosToHostPath(given.data(), 2, host, sizeof host);
}

}  // namespace

bool ResolvePath(const std::string& given, std::string* hostPath, std::string* error) {
  // From a Linux shell a path is the host's, relative to the shell's
  // directory, unless it names a mapped drive.
  if (!gInsideDos && !NamesMappedDrive(given)) {
    if (!given.empty() && given[0] == '/')
      *hostPath = given;
    else if (gWorkingDirectory.empty())
      *hostPath = given.empty() ? std::string(".") : given;
    else
      *hostPath = given.empty() ? gWorkingDirectory : gWorkingDirectory + "/" + given;
    return true;
  }
  std::string utf8 = DecodeName(given);
  // A name with characters that code page 437 lacks cannot travel as a DOS
  // path; it is the host's own spelling, still a path on the drive map.
  bool substituted = false;
  std::string cp = Cp437Form(utf8, &substituted);
  if (substituted) {
    if (ResolveHostSpelling(utf8, hostPath)) return true;
    if (error) *error = "invalid drive or path " + DisplayName(utf8);
    return false;
  }
  // Every other name is a DOS path, '/' read as '\\' on the current drive,
  // so that no host path outside the drives is reached; the DOS layer takes
  // it in code page 437.
  if (cp.empty()) cp = ".";
  std::vector<char> buf(8192);
  if (!DosToHostPath(cp.data(), cp.size(), buf.data(), buf.size())) {
    if (error) *error = "invalid drive or path " + DisplayName(utf8);
    return false;
  }
  *hostPath = buf.data();
  return true;
}

std::string ArchivePathOf(const std::string& givenUtf8) {
  std::string s = givenUtf8;
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
    s = s.substr(2);
  std::string out;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out.push_back('/');
      out += part;
    }
    i = j + 1;
  }
  return out;
}

std::string WithZipExtension(const std::string& name) {
  std::size_t sep = name.find_last_of("/\\:");
  std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
  if (last.empty() || last.find('.') != std::string::npos) return name;
  bool lower = false;
  for (char c : last)
    if (c >= 'a' && c <= 'z') lower = true;
  return name + (lower ? ".zip" : ".ZIP");
}

bool FileExists(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadListFile(const std::string& hostPath, std::vector<std::string>* names,
                  std::string* error) {
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  std::string line;
  // A line is a name whole, blanks included: a member named "X.TXT "
  // must not select "X.TXT".
  auto finish = [&]() {
    if (!line.empty()) names->push_back(line);
    line.clear();
  };
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n')
      finish();
    else
      line.push_back(static_cast<char>(c));
  }
  bool failed = std::ferror(f) != 0;
  finish();
  std::fclose(f);
  if (failed) {
    *error = "read error";
    return false;
  }
  return true;
}

// The names given after the archive, with every "@list" replaced by the
// names of its lines. False (with a message) when a list cannot be read.
bool GatherNames(const std::vector<std::string>& args, std::vector<std::string>* names) {
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '@') {
      std::string host, error;
      if (!ResolvePath(a.substr(1), &host, &error)) {
        Complain("cannot read list file " + DisplayName(DecodeName(a.substr(1))) + ": " + error);
        return false;
      }
      if (!ReadListFile(host, names, &error)) {
        Complain("cannot read list file " + DisplayName(DecodeName(a.substr(1))) + ": " + error);
        return false;
      }
    } else {
      names->push_back(a);
    }
  }
  return true;
}

bool InputIsTerminal() {
  return isatty(0) != 0;
}

bool ReadTypedLine(std::string* line) {
  return ReadRawLine(line);
}

int ReadKey() {
  if (!InputIsTerminal()) return -1;
  termios saved;
  if (tcgetattr(0, &saved) != 0) return -1;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  int key = -1;
  for (;;) {
    if (!WaitForInput()) break;
    unsigned char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1) key = c;
    break;
  }
  tcsetattr(0, TCSANOW, &saved);
  return key;
}

bool ReadPassword(const std::string& prompt, std::string* password) {
  if (!InputIsTerminal()) return false;
  FILE* to = isatty(1) ? stdout : stderr;
  // Echo goes off before the prompt shows, so that nothing typed at once
  // after it can appear on the screen.
  termios saved;
  bool haveModes = tcgetattr(0, &saved) == 0;
  if (haveModes) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(0, TCSANOW, &quiet);
  }
  std::fwrite(prompt.data(), 1, prompt.size(), to);
  std::fflush(to);
  bool ok = ReadRawLine(password);
  if (haveModes) tcsetattr(0, TCSANOW, &saved);
  if (!ok) {
    std::fputs("\n", to);
    std::fflush(to);
  }
  return ok;
}

std::string ZipErrorText(int zipError, int systemError) {
  zip_error_t e;
  zip_error_init(&e);
  zip_error_set(&e, zipError, systemError);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string ZipErrorText(zip_error_t* error) {
  return zip_error_strerror(error);
}

std::time_t MemberTime(zip_t* za, zip_uint64_t index, const zip_stat_t& st, bool* exact,
                       bool* failed) {
  if (exact) *exact = false;
  if (failed) *failed = false;
  const zip_flags_t where[2] = {ZIP_FL_CENTRAL, ZIP_FL_LOCAL};
  for (zip_flags_t fl : where) {
    zip_uint16_t len = 0;
    const zip_uint8_t* d = zip_file_extra_field_get_by_id(za, index, 0x5455, 0, &len, fl);
    if (!d) {
      // Not there is no error; anything else stays on za for the caller.
      if (zip_error_code_zip(zip_get_error(za)) != ZIP_ER_NOENT) {
        if (failed) *failed = true;
        break;
      }
      zip_error_clear(za);
    }
    if (d && len >= 5 && (d[0] & 1)) {
      std::uint32_t t = static_cast<std::uint32_t>(d[1]) | (static_cast<std::uint32_t>(d[2]) << 8) |
                        (static_cast<std::uint32_t>(d[3]) << 16) |
                        (static_cast<std::uint32_t>(d[4]) << 24);
      if (exact) *exact = true;
      return static_cast<std::time_t>(t);
    }
  }
  return (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
}

std::string MemberName(zip_t* za, zip_uint64_t index) {
  std::string name;
  MemberName(za, index, &name);
  return name;
}

bool MemberName(zip_t* za, zip_uint64_t index, std::string* name) {
  const char* n = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
  name->assign(n ? n : "");
  return n != nullptr;
}

std::string Cp437ToUtf8String(const std::string& cp) {
  std::string out;
  for (unsigned char c : cp) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      AppendUtf8(out, Cp437Glyphs[c]);
  }
  return out;
}

namespace {

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size())
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &i) < 0)
      return false;
  return true;
}

// UTF-8 bytes with each byte outside a well-formed character as "#XX".
std::string Escaped(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &i) >= 0) {
      out.append(s.substr(at, i - at));
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "#%02X", static_cast<unsigned char>(s[at]));
    out += hex;
  }
  return out;
}

// The UTF-8 name of an Info-ZIP Unicode path field (0x7075) that was made
// from raw; false when there is none, or it was made from another name.
bool UnicodePathField(std::string_view extra, std::string_view raw, std::string* name) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(extra[k]); };
    unsigned id = byte(at) | (byte(at + 1) << 8), len = byte(at + 2) | (byte(at + 3) << 8);
    if (at + 4 + len > extra.size()) return false;
    if (id == 0x7075 && len >= 5 && byte(at + 4) == 1) {
      std::uint32_t crc = static_cast<std::uint32_t>(byte(at + 5)) | (byte(at + 6) << 8) |
                          (byte(at + 7) << 16) | (static_cast<std::uint32_t>(byte(at + 8)) << 24);
      std::string_view utf8 = extra.substr(at + 9, len - 5);
      std::uint32_t mine = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
      if (crc != mine || !IsUtf8(utf8)) return false;
      name->assign(utf8);
      return true;
    }
    at += 4 + len;
  }
  return false;
}

}  // namespace

std::string MemberNameOf(std::string_view raw, std::uint16_t flags, std::uint8_t opsys,
                         std::string_view centralExtra) {
  if (flags & 0x800) return IsUtf8(raw) ? std::string(raw) : Escaped(raw);
  std::string name;
  if (UnicodePathField(centralExtra, raw, &name)) return name;
  if (opsys == 3 || IsUtf8(raw)) return std::string(raw);
  return Cp437ToUtf8String(std::string(raw));
}

std::string GuessedText(const std::string& bytes) {
  return IsUtf8(bytes) ? bytes : Cp437ToUtf8String(bytes);
}

namespace {

// A name with every code point folded to lower case: equal keys are names
// equal ignoring case.
std::u32string FoldedKey(const std::string& utf8) {
  std::u32string key = CodePoints(utf8);
  for (char32_t& c : key) c = Fold(c);
  return key;
}

}  // namespace

// True when a member's last name is a DOS device's ("sub/NUL.TXT").
static bool IsDeviceMember(const std::string& name) {
  std::size_t cut = name.find_last_of("/\\");
  std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  return IsDosDeviceName(name.data() + start, name.size() - start);
}

std::vector<bool> SelectMembers(zip_t* za, const std::vector<std::string>& patterns,
                                std::vector<std::string>* unmatched,
                                std::vector<std::string>* ambiguous, bool* damaged) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  return SelectMembersOf(
      count > 0 ? static_cast<std::size_t>(count) : 0,
      [&](std::size_t i, std::string* name) { return MemberName(za, i, name); }, patterns,
      unmatched, ambiguous, damaged);
}

std::vector<bool> SelectMembersOf(std::size_t n,
                                  const std::function<bool(std::size_t, std::string*)>& nameOf,
                                  const std::vector<std::string>& patterns,
                                  std::vector<std::string>* unmatched,
                                  std::vector<std::string>* ambiguous, bool* damaged) {
  std::vector<bool> chosen(n, false);
  // Members by exact name, by name ignoring case, and by the shown form
  // (ignoring case) of those whose names had characters replaced by '?';
  // a name is looked up at once, so that a list of many names takes time
  // in proportion to its length.
  std::vector<std::string> names(n);
  std::unordered_map<std::string, std::vector<std::size_t>> exact;
  std::unordered_map<std::u32string, std::vector<std::size_t>> folded, shownReplaced;
  exact.reserve(n);
  folded.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!nameOf(i, &names[i]) && damaged) {
      *damaged = true;
      return chosen;
    }
    exact[names[i]].push_back(i);
    folded[FoldedKey(names[i])].push_back(i);
    bool sub = false;
    std::string shown = Cp437ToUtf8String(Cp437Form(names[i], &sub));
    if (sub) shownReplaced[FoldedKey(shown)].push_back(i);
  }
  static const std::vector<std::size_t> none;
  auto find = [](const auto& map, const auto& key) -> const std::vector<std::size_t>& {
    auto it = map.find(key);
    return it == map.end() ? none : it->second;
  };
  for (const std::string& raw : patterns) {
    std::string p = DecodeName(raw);
    for (char& c : p)
      if (c == '\\') c = '/';
    std::u32string key = FoldedKey(p);
    // A name first: exactly, then ignoring case. Members of one name are
    // all taken (the line cannot tell them apart). A shown form with '?'
    // stands for its member alone, and for none when other members could
    // be meant as well. Only a line that names no member is a wildcard.
    const std::vector<std::size_t>& same = find(exact, p);
    const std::vector<std::size_t>& replaced = find(shownReplaced, key);
    std::vector<std::size_t> hits;
    if (!replaced.empty()) {
      if (replaced.size() + same.size() > 1) {
        ambiguous->push_back(raw);
        continue;
      }
      hits = replaced;
    } else if (!same.empty()) {
      hits = same;
    } else if (const std::vector<std::size_t>& alike = find(folded, key); !alike.empty()) {
      hits = alike;
    } else if (HasWildcard(p)) {
      // A member named like a DOS device is never picked up by a wildcard.
      for (std::size_t i = 0; i < n; ++i)
        if (WildcardMatch(p, names[i]) && !IsDeviceMember(names[i])) hits.push_back(i);
    }
    if (hits.empty()) unmatched->push_back(raw);
    for (std::size_t i : hits) chosen[i] = true;
  }
  return chosen;
}

namespace {

// A size in at most 8 columns: bytes, or K/M/G when the bytes do not fit.
std::string SizeField(std::uint64_t v) {
  const char* units = " KMGTPE";
  int u = 0;
  if (v > 99999999ULL) {
    do {
      v /= 1024;
      ++u;
    } while (v > 9999999ULL && units[u + 1]);
  }
  char buf[32];
  if (u == 0)
    std::snprintf(buf, sizeof buf, "%8llu", static_cast<unsigned long long>(v));
  else
    std::snprintf(buf, sizeof buf, "%7llu%c", static_cast<unsigned long long>(v), units[u]);
  return buf;
}

// The space saved in percent, 0 to 100 (0 when the data grew).
int Ratio(std::uint64_t size, std::uint64_t comp) {
  if (size == 0 || comp >= size) return 0;
  long double saved =
      static_cast<long double>(size - comp) * 100.0L / static_cast<long double>(size);
  return static_cast<int>(saved);
}

// Name of a compression method in at most five letters.
std::string MethodName(std::uint16_t method) {
  switch (method) {
    case ZIP_CM_STORE:
      return "Store";
    case ZIP_CM_DEFLATE:
      return "Defl";
    case ZIP_CM_DEFLATE64:
      return "Def64";
    case ZIP_CM_SHRINK:
      return "Shrnk";
    case ZIP_CM_IMPLODE:
      return "Impld";
    case ZIP_CM_REDUCE_1:
    case ZIP_CM_REDUCE_2:
    case ZIP_CM_REDUCE_3:
    case ZIP_CM_REDUCE_4:
      return "Reduc";
    case ZIP_CM_BZIP2:
      return "BZip2";
    case ZIP_CM_LZMA:
      return "LZMA";
    case ZIP_CM_XZ:
      return "XZ";
    case 93:
      return "Zstd";
    case ZIP_CM_PPMD:
      return "PPMd";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "M%u", static_cast<unsigned>(method) % 10000);
      return buf;
    }
  }
}

// Four attribute letters: read-only, hidden, system, archive, or '-'.
std::string AttrField(std::uint8_t opsys, std::uint32_t attr, const std::string& name) {
  bool ro = false, hidden = false, system = false, arch = true, link = false;
  std::size_t slash = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (opsys == ZIP_OPSYS_UNIX && (attr >> 16) != 0) {
    mode_t mode = static_cast<mode_t>(attr >> 16);
    ro = (mode & S_IWUSR) == 0;
    hidden = !base.empty() && base[0] == '.';
    arch = S_ISREG(mode);
    link = S_ISLNK(mode);
  } else {
    ro = attr & 0x01;
    hidden = attr & 0x02;
    system = attr & 0x04;
    arch = attr & 0x20;
  }
  std::string s = "----";
  if (ro) s[0] = 'r';
  if (hidden) s[1] = 'h';
  if (system) s[2] = 's';
  if (arch) s[3] = 'a';
  // A symbolic link is never "archive": its place shows the link.
  if (link) s[3] = 'l';
  return s;
}

}  // namespace

void WriteListing(zip_t* za, const std::string& archiveLabel, const std::vector<bool>& selected,
                  bool* damaged) {
  zip_int64_t n = zip_get_num_entries(za, 0);
  auto row = [&](std::size_t i, ListingRow* line) {
    zip_uint64_t idx = i;
    if (!selected.empty() && (idx >= selected.size() || !selected[idx])) return false;
    zip_stat_t st;
    if (zip_stat_index(za, idx, 0, &st) != 0) return false;
    if (damaged) {
      bool timeFailed = false;
      bool named = MemberName(za, idx, &line->name);
      if (named) line->mtime = MemberTime(za, idx, st, nullptr, &timeFailed);
      if (!named || timeFailed) {
        Complain((named ? DisplayName(line->name) : "member " + std::to_string(idx + 1)) + ": " +
                 ZipErrorText(zip_get_error(za)) + " - damaged");
        zip_error_clear(za);
        *damaged = true;
        return false;
      }
    } else {
      line->name = MemberName(za, idx);
      line->mtime = MemberTime(za, idx, st);
    }
    line->size = st.size;
    line->compSize = st.comp_size;
    line->method = st.comp_method;
    line->crc = st.crc;
    line->encrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(za, idx, 0, &opsys, &attr);
    line->opsys = opsys;
    line->attr = attr;
    return true;
  };
  int clen = 0;
  const char* comment = zip_get_archive_comment(za, &clen, ZIP_FL_ENC_GUESS);
  WriteListingOf(archiveLabel, n > 0 ? static_cast<std::size_t>(n) : 0, row,
                 comment && clen > 0 ? std::string(comment, static_cast<std::size_t>(clen)) : "");
}

void WriteListingOf(const std::string& archiveLabel, std::size_t n,
                    const std::function<bool(std::size_t, ListingRow*)>& row,
                    const std::string& comment) {
  // Columns (1-based): Length 1-8, Method 10-14, Size 16-23, Cmpr 25-28,
  // Date 30-37, Time 39-43, CRC-32 45-52, Attr 54-57, a '*' in 59 for an
  // encrypted member, and the name from column 60.
  OutLine("Searching ZIP: " + DisplayName(DecodeName(archiveLabel)));
  OutLine("");
  OutLine("  Length Method    Size Cmpr     Date  Time   CRC-32 Attr  Name");
  OutLine("-------- ----- -------- ---- -------- ----- -------- ----  ----");
  std::uint64_t totalSize = 0, totalComp = 0, count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ListingRow st;
    if (!row(i, &st)) continue;
    std::tm tm{};
    localtime_r(&st.mtime, &tm);
    char date[16], tod[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100,
                  tm.tm_year % 100);
    std::snprintf(tod, sizeof tod, "%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100);
    char line[128];
    std::snprintf(line, sizeof line, "%s %-5s %s %3d%% %s %s %08x %s %c",
                  SizeField(st.size).c_str(), MethodName(st.method).c_str(),
                  SizeField(st.compSize).c_str(), Ratio(st.size, st.compSize), date, tod,
                  static_cast<unsigned>(st.crc), AttrField(st.opsys, st.attr, st.name).c_str(),
                  st.encrypted ? '*' : ' ');
    OutLine(std::string(line) + DisplayName(st.name));
    totalSize += st.size;
    totalComp += st.compSize;
    ++count;
  }
  OutLine("--------       --------  ---                               -------");
  char totals[128];
  std::snprintf(totals, sizeof totals, "%s       %s %3d%%", SizeField(totalSize).c_str(),
                SizeField(totalComp).c_str(), Ratio(totalSize, totalComp));
  std::string t = totals;
  if (t.size() < 59) t.append(59 - t.size(), ' ');
  OutLine(t + std::to_string(count));
  if (!comment.empty()) {
    OutLine("");
    const std::string& text = comment;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      OutLine(DisplayName(text.substr(start, end - start)));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        ++end;
      start = end + 1;
    }
  }
}

}  // namespace archive
