// Names between the host and DOS: code page 437 <-> UTF-8, the names a DOS
// listing may show, and DOS wildcard matching.
#include <cstring>

#include "base/cp437.h"
#include "base/dos_pattern.h"
#include "base/utf8.h"
#include "dos/dos.h"
#include "dos/dos_host.h"

bool Utf8To437(const char* utf8, std::size_t n, char* out, std::size_t cap, std::size_t* outLen) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  std::size_t i = 0, k = 0;
  while (i < n) {
    long cp = DecodeUtf8(s, n, &i);
    if (cp < 0) return false;
    int b = cp < 0x80 ? static_cast<int>(cp) : UnicodeTo437(static_cast<char32_t>(cp));
    if (b < 0 || k + 1 > cap) return false;
    out[k++] = static_cast<char>(b);
  }
  if (k < cap) out[k] = '\0';
  if (outLen) *outLen = k;
  return true;
}

bool Cp437ToUtf8(const char* cp, std::size_t n, char* out, std::size_t cap, std::size_t* outLen) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(cp[i]);
    char32_t u = b < 0x80 ? b : Cp437Glyphs[b];
    char enc[4];
    std::size_t len = EncodeUtf8(u, enc);
    if (k + len > cap) return false;
    std::memcpy(out + k, enc, len);
    k += len;
  }
  if (k < cap) out[k] = '\0';
  if (outLen) *outLen = k;
  return true;
}

bool DosNameFromHost(const char* name, HostName& out) {
  std::size_t n = std::strlen(name);
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A blank is allowed: such a name travels in double quotes. So is a
    // comma: every program of ours reads it as part of a word, and dir
    // lists such names too.
    if (c < 0x20 || c == 0x7F || std::strchr("<>|\":*?\\", c)) return false;
  }
  char buf[HostName::Capacity + 1];
  std::size_t len = 0;
  if (!Utf8To437(name, n, buf, sizeof buf, &len)) return false;
  // The PC's pictures of control characters and the no-break space would
  // reach DOS as control bytes or as an invisible blank.
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
  }
  out.Assign(buf, len);
  return true;
}

bool MatchDosPattern(const char* pattern, std::size_t pn, const char* name, std::size_t nn) {
  return MatchDosPatternBytes(pattern, pn, name, nn);
}
