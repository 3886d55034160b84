// WinZip AES encryption of ZIP members (AE-1 and AE-2, as 7-Zip and WinZip
// write them): the key from the password (PBKDF2-HMAC-SHA1, 1000 rounds,
// the member's salt), the two-byte password check, AES in counter mode with
// a little-endian counter, and the HMAC-SHA1 of the encrypted data whose
// first ten bytes end the member. The data of such a member are laid out as
// salt, password check, encrypted data, authentication code.
#pragma once

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

#include <cstdint>
#include <string>
#include <vector>

namespace archive {

// The AES extra field (0x9901) of a member.
struct AesField {
  int version = 0;           // 1 (AE-1: the CRC is kept) or 2 (AE-2: CRC zero)
  int strength = 0;          // 1, 2, 3: AES-128, -192, -256
  std::uint16_t method = 0;  // the compression method of the decrypted data
};

// Reads the AES extra field; false when it is missing or malformed.
bool ReadAesField(const std::string& extra, AesField* field);
// Bytes of salt before the password check (8, 12 or 16).
std::size_t AesSaltLength(int strength);
// Bytes of salt, password check and authentication code around the data.
std::size_t AesOverhead(int strength);
// The compression method of the central entry for AES members.
constexpr std::uint16_t AesMethod = 99;
constexpr std::size_t AesCheckLength = 2;
constexpr std::size_t AesCodeLength = 10;

// Decrypts one member's data piece by piece.
class AesDecrypter {
 public:
  // Derives the keys from the password and the salt; false when the
  // password check (the two bytes after the salt) does not match.
  bool Start(int strength, const std::string& password, const std::string& salt,
             const std::string& check);
  // Decrypts len bytes in place, in the order of the member's data.
  void Decrypt(std::uint8_t* data, std::size_t len);
  // True when the stored authentication code matches the data decrypted.
  bool Authentic(const std::string& code);

 private:
  const nettle_cipher* cipher_ = nullptr;
  std::vector<std::uint8_t> context_;
  hmac_sha1_ctx hmac_{};
  std::uint8_t counter_[16] = {};
  std::uint8_t stream_[16] = {};
  std::size_t used_ = 16;  // bytes of stream_ already used
};

}  // namespace archive
