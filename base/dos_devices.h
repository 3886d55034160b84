// The DOS device names: NUL, CON, PRN, AUX, COM1-COM4 and LPT1-LPT3. On DOS
// they exist in every directory and with any extension ("NUL.TXT" is NUL),
// so no file can carry such a name: the directory search, COMMAND.COM and
// both archivers leave host files of these names out of every listing and
// pattern, and COMMAND.COM opens the device instead.
#pragma once

#include <cstddef>

enum class DosDevice { None, Nul, Con, Printer, Serial };

// The device a last name (no directory) stands for: the part before its
// first dot, ignoring case, with a colon after it allowed ("LPT1:").
inline DosDevice DosDeviceOfName(const char* name, std::size_t n) {
  std::size_t base = 0;
  while (base < n && name[base] != '.') ++base;
  if (base == n && n > 0 && name[n - 1] == ':') --base;
  if (base < 3 || base > 4) return DosDevice::None;
  char up[4];
  for (std::size_t i = 0; i < base; ++i) {
    char c = name[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  auto is = [&](const char* word) {
    for (std::size_t i = 0; i < 3; ++i)
      if (up[i] != word[i]) return false;
    return true;
  };
  if (base == 3) {
    if (is("NUL")) return DosDevice::Nul;
    if (is("CON")) return DosDevice::Con;
    if (is("PRN")) return DosDevice::Printer;
    if (is("AUX")) return DosDevice::Serial;
    return DosDevice::None;
  }
  if (is("COM") && up[3] >= '1' && up[3] <= '4') return DosDevice::Serial;
  if (is("LPT") && up[3] >= '1' && up[3] <= '3') return DosDevice::Printer;
  return DosDevice::None;
}

// True when a last name is a device's and so never a file.
inline bool IsDosDeviceName(const char* name, std::size_t n) {
  return DosDeviceOfName(name, n) != DosDevice::None;
}
