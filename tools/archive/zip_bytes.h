// The little-endian fields of ZIP records, read from and written to bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace archive {

inline std::uint16_t Get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}
inline std::uint32_t Get32(const char* p) {
  return static_cast<std::uint32_t>(Get16(p)) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16);
}
inline std::uint64_t Get64(const char* p) {
  return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
// The same at offset at of s.
inline std::uint16_t Get16(const std::string& s, std::size_t at) {
  return Get16(s.data() + at);
}
inline std::uint32_t Get32(const std::string& s, std::size_t at) {
  return Get32(s.data() + at);
}
inline std::uint64_t Get64(const std::string& s, std::size_t at) {
  return Get64(s.data() + at);
}

// Appends v to s, lowest byte first.
inline void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put64(std::string& s, std::uint64_t v) {
  Put32(s, static_cast<std::uint32_t>(v));
  Put32(s, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace archive
