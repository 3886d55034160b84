// Fixed-capacity DOS text: one byte a character (code page 437), a length and a
// buffer of compile-time capacity. Storing a longer text keeps the first
// characters and drops the rest; joining two texts is cut at the larger of the
// two capacities and 255. Positions in Pos, Copy and At are 1-based, as in the
// screens' algorithms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <std::size_t Cap>
class Text {
  static_assert(Cap >= 1 && Cap <= 65535, "text capacity out of range");

 public:
  static constexpr std::size_t Capacity = Cap;

  Text() { buf_[0] = '\0'; }
  Text(const char* s) { Assign(s); }  // NOLINT: implicit on purpose, like a DOS string
  template <std::size_t C2>
  Text(const Text<C2>& other) {  // NOLINT
    Assign(other.CStr(), other.Length());
  }

  Text& operator=(const char* s) {
    Assign(s);
    return *this;
  }
  Text(const Text& other) { Assign(other.CStr(), other.Length()); }
  Text& operator=(const Text& other) {
    if (this != &other) Assign(other.CStr(), other.Length());
    return *this;
  }
  template <std::size_t C2>
  Text& operator=(const Text<C2>& other) {
    Assign(other.CStr(), other.Length());
    return *this;
  }

  // Stores the first bytes of s, up to the capacity.
  void Assign(const char* s, std::size_t n) {
    if (n > Cap) n = Cap;
    if (n > 0) std::memmove(buf_, s, n);
    len_ = static_cast<std::uint16_t>(n);
    buf_[len_] = '\0';
  }
  void Assign(const char* s) { Assign(s ? s : "", s ? std::strlen(s) : 0); }

  // A text of one character.
  static Text Char(unsigned char c) {
    Text t;
    t.buf_[0] = static_cast<char>(c);
    t.len_ = 1;
    t.buf_[1] = '\0';
    return t;
  }

  std::size_t Length() const { return len_; }
  bool Empty() const { return len_ == 0; }
  const char* CStr() const { return buf_; }
  char* Data() { return buf_; }

  // Character at 1-based position i; 0 outside the text.
  unsigned char At(std::size_t i) const {
    return (i >= 1 && i <= len_) ? static_cast<unsigned char>(buf_[i - 1]) : 0;
  }
  void SetAt(std::size_t i, unsigned char c) {
    if (i >= 1 && i <= len_) buf_[i - 1] = static_cast<char>(c);
  }

  // Shortens to n characters (no effect when already shorter).
  void Truncate(std::size_t n) {
    if (n < len_) {
      len_ = static_cast<std::uint16_t>(n);
      buf_[len_] = '\0';
    }
  }

  // Appends s, cut at the capacity.
  Text& Append(const char* s, std::size_t n) {
    std::size_t room = Cap - len_;
    if (n > room) n = room;
    if (n > 0) std::memmove(buf_ + len_, s, n);
    len_ = static_cast<std::uint16_t>(len_ + n);
    buf_[len_] = '\0';
    return *this;
  }
  Text& Append(const char* s) { return Append(s, std::strlen(s)); }
  template <std::size_t C2>
  Text& Append(const Text<C2>& t) {
    return Append(t.CStr(), t.Length());
  }
  Text& AppendChar(unsigned char c) {
    char ch = static_cast<char>(c);
    return Append(&ch, 1);
  }
  Text& operator+=(const char* s) { return Append(s); }
  template <std::size_t C2>
  Text& operator+=(const Text<C2>& t) {
    return Append(t);
  }

  // 1-based position of the first occurrence of sub, 0 when absent.
  std::size_t Pos(const char* sub, std::size_t n) const {
    if (n == 0 || n > len_) return 0;
    for (std::size_t i = 0; i + n <= len_; ++i)
      if (std::memcmp(buf_ + i, sub, n) == 0) return i + 1;
    return 0;
  }
  std::size_t Pos(const char* sub) const { return Pos(sub, std::strlen(sub)); }
  template <std::size_t C2>
  std::size_t Pos(const Text<C2>& sub) const {
    return Pos(sub.CStr(), sub.Length());
  }

  // Up to count characters from 1-based position start (empty beyond the end).
  Text Copy(std::size_t start, std::size_t count) const {
    Text t;
    if (start < 1) start = 1;
    if (start > len_) return t;
    std::size_t avail = len_ - (start - 1);
    t.Assign(buf_ + start - 1, count < avail ? count : avail);
    return t;
  }

  bool operator==(const char* s) const {
    std::size_t n = std::strlen(s);
    return n == len_ && std::memcmp(buf_, s, n) == 0;
  }
  bool operator!=(const char* s) const { return !(*this == s); }
  template <std::size_t C2>
  bool operator==(const Text<C2>& t) const {
    return t.Length() == len_ && std::memcmp(buf_, t.CStr(), len_) == 0;
  }
  template <std::size_t C2>
  bool operator!=(const Text<C2>& t) const {
    return !(*this == t);
  }

 private:
  std::uint16_t len_ = 0;
  char buf_[Cap + 1];
};

namespace text_detail {
constexpr std::size_t JoinCap(std::size_t a, std::size_t b) {
  std::size_t m = a > b ? a : b;
  return m > 255 ? m : 255;
}
}  // namespace text_detail

template <std::size_t A, std::size_t B>
Text<text_detail::JoinCap(A, B)> operator+(const Text<A>& a, const Text<B>& b) {
  Text<text_detail::JoinCap(A, B)> r(a);
  r.Append(b);
  return r;
}
template <std::size_t A>
Text<text_detail::JoinCap(A, 255)> operator+(const Text<A>& a, const char* b) {
  Text<text_detail::JoinCap(A, 255)> r(a);
  r.Append(b);
  return r;
}
template <std::size_t B>
Text<text_detail::JoinCap(255, B)> operator+(const char* a, const Text<B>& b) {
  Text<text_detail::JoinCap(255, B)> r(a);
  r.Append(b);
  return r;
}

// Case-insensitive comparison of ASCII letters, as DOS compares names.
template <std::size_t A, std::size_t B>
bool SameTextIgnoringCase(const Text<A>& a, const Text<B>& b) {
  if (a.Length() != b.Length()) return false;
  for (std::size_t i = 1; i <= a.Length(); ++i) {
    unsigned char x = a.At(i), y = b.At(i);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The standard DOS text and the widened texts that carry host names whole.
using Str255 = Text<255>;
using HostName = Text<255>;   // one host file name (Linux allows 255 bytes)
using HostPath = Text<4095>;  // a whole host path in DOS form (Linux PATH_MAX)

// 1-based position of sub in t, ASCII letters compared ignoring case; 0 when absent.
template <std::size_t A>
std::size_t PosIgnoringCase(const Text<A>& t, const char* sub) {
  std::size_t n = std::strlen(sub);
  if (n == 0 || n > t.Length()) return 0;
  for (std::size_t i = 1; i + n - 1 <= t.Length(); ++i) {
    std::size_t k = 0;
    for (; k < n; ++k) {
      unsigned char x = t.At(i + k), y = static_cast<unsigned char>(sub[k]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
      if (x != y) break;
    }
    if (k == n) return i;
  }
  return 0;
}
