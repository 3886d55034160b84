// The one DOS wildcard matcher of every program: the front end's directory
// search, COMMAND.COM and both archivers. Name and pattern are each split at
// their last dot into a base and an extension (no dot: an empty extension;
// "." and ".." have none), and each part is matched on its own, ignoring
// case: '*' stands for any run of characters within its part, '?' for one
// character, or for none at the end of its part. So "A?.TXT" matches A.TXT
// and AB.TXT but not ABC.TXT, "?.*" does not match X.TAR.GZ, a pattern
// without a dot ("*.", "READ*", "*") matches only names without an
// extension, and "*.*" matches every name. Only the last '/' of a member
// path counts for the split, so "*.TXT" matches "sub/x.txt".
//
// The character unit is the caller's: code page 437 bytes for the DOS layer
// and COMMAND.COM, code points for the archivers; fold maps a unit to the
// form it is compared in.
#pragma once

#include <cstddef>

// Matches one part: '*' any run, '?' one unit or none at the end of the
// part. Only the last '*' is ever retried, so the time stays within pattern
// length times name length.
template <typename Unit, typename Fold>
bool MatchDosPatternPart(const Unit* p, std::size_t pn, const Unit* s, std::size_t sn, Fold fold) {
  std::size_t pi = 0, si = 0, starP = 0, starS = 0;
  bool star = false;
  while (si < sn) {
    if (pi < pn && p[pi] == Unit('*')) {
      star = true;
      starP = pi++;
      starS = si;
    } else if (pi < pn && (p[pi] == Unit('?') || fold(p[pi]) == fold(s[si]))) {
      ++pi;
      ++si;
    } else if (star) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < pn && (p[pi] == Unit('*') || p[pi] == Unit('?'))) ++pi;
  return pi == pn;
}

// Position of the dot that starts the extension, or n when there is none:
// the last dot after the last '/', but "." and ".." have no extension.
template <typename Unit>
std::size_t DosExtensionDot(const Unit* s, std::size_t n) {
  std::size_t from = n;
  while (from > 0 && s[from - 1] != Unit('/')) --from;
  std::size_t len = n - from;
  if ((len == 1 && s[from] == Unit('.')) ||
      (len == 2 && s[from] == Unit('.') && s[from + 1] == Unit('.')))
    return n;
  for (std::size_t i = n; i > from; --i)
    if (s[i - 1] == Unit('.')) return i - 1;
  return n;
}

// True when the name matches the pattern by the rules above.
template <typename Unit, typename Fold>
bool MatchDosPatternUnits(const Unit* p, std::size_t pn, const Unit* s, std::size_t sn, Fold fold) {
  std::size_t pd = DosExtensionDot(p, pn);
  std::size_t sd = DosExtensionDot(s, sn);
  const Unit* pExt = pd < pn ? p + pd + 1 : p + pn;
  std::size_t pExtLen = pd < pn ? pn - pd - 1 : 0;
  const Unit* sExt = sd < sn ? s + sd + 1 : s + sn;
  std::size_t sExtLen = sd < sn ? sn - sd - 1 : 0;
  return MatchDosPatternPart(p, pd, s, sd, fold) &&
         MatchDosPatternPart(pExt, pExtLen, sExt, sExtLen, fold);
}

// Folds the ASCII letters of a byte, as DOS compares names.
inline unsigned char FoldDosByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// The matcher on code page 437 bytes.
inline bool MatchDosPatternBytes(const char* p, std::size_t pn, const char* s, std::size_t sn) {
  return MatchDosPatternUnits(reinterpret_cast<const unsigned char*>(p), pn,
                              reinterpret_cast<const unsigned char*>(s), sn, FoldDosByte);
}
