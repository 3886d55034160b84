/*
 * Recognises AES-encrypted ZIP members and decrypts their data with nettle. Start must succeed
 * first, as it sets up the cipher, the HMAC key and the counter. Decrypt then carries the key
 * stream on from piece to piece, and Authentic comes last.
 */
#include "tools/archive/winzip_aes.h"

#include <nettle/aes.h>
#include <nettle/pbkdf2.h>

#include <cstring>

#include "tools/archive/zip_layout.h"

namespace archive {

namespace {

constexpr std::uint16_t AesExtraId = 0x9901;
constexpr unsigned KeyRounds = 1000;

}  // namespace

bool ReadAesField(const std::string& extra, AesField* field) {
  std::string d;
  if (!FindExtraField(extra, AesExtraId, &d) || d.size() < 7 || d[2] != 'A' || d[3] != 'E')
    return false;
  field->version = static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8);
  field->strength = static_cast<unsigned char>(d[4]);
  field->method = static_cast<std::uint16_t>(static_cast<unsigned char>(d[5]) |
                                             (static_cast<unsigned char>(d[6]) << 8));
  return (field->version == 1 || field->version == 2) && field->strength >= 1 &&
         field->strength <= 3;
}

std::size_t AesSaltLength(int strength) {
  return 4 + 4 * static_cast<std::size_t>(strength);
}

std::size_t AesOverhead(int strength) {
  return AesSaltLength(strength) + AesCheckLength + AesCodeLength;
}

bool AesDecrypter::Start(int strength, const std::string& password, const std::string& salt,
                         const std::string& check) {
  cipher_ = strength == 1 ? &nettle_aes128 : strength == 2 ? &nettle_aes192 : &nettle_aes256;
  std::size_t keyLen = cipher_->key_size;
  // One derivation yields the AES key, the HMAC key and the check bytes, in that order: for
  // strength 3, bytes 0-31, 32-63 and 64-65.
  std::vector<std::uint8_t> keys(2 * keyLen + AesCheckLength);
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()),
                   KeyRounds, salt.size(), reinterpret_cast<const std::uint8_t*>(salt.data()),
                   keys.size(), keys.data());
  // About one wrong password in 65536 passes this check, so Authentic is still needed.
  if (check.size() != AesCheckLength ||
      std::memcmp(keys.data() + 2 * keyLen, check.data(), AesCheckLength) != 0)
    return false;
  context_.assign(cipher_->context_size, 0);
  // Counter mode runs the cipher forwards for decryption too.
  cipher_->set_encrypt_key(context_.data(), keys.data());
  hmac_sha1_set_key(&hmac_, keyLen, keys.data() + keyLen);
  std::memset(counter_, 0, sizeof counter_);
  // Marks the key stream as used up, so the first byte makes a fresh block.
  used_ = sizeof stream_;
  return true;
}

void AesDecrypter::Decrypt(std::uint8_t* data, std::size_t len) {
  // The HMAC covers the encrypted bytes, so it must take them before the loop overwrites them.
  hmac_sha1_update(&hmac_, len, data);
  for (std::size_t i = 0; i < len; ++i) {
    if (used_ == sizeof stream_) {
      // The counter counts from 1, its lowest byte first.
      for (std::uint8_t& b : counter_)
        if (++b != 0) break;
      cipher_->encrypt(context_.data(), sizeof stream_, stream_, counter_);
      used_ = 0;
    }
    data[i] ^= stream_[used_++];
  }
}

bool AesDecrypter::Authentic(const std::string& code) {
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  // Taking the digest resets the HMAC, so a second call would no longer cover the data.
  hmac_sha1_digest(&hmac_, sizeof digest, digest);
  return code.size() == AesCodeLength && std::memcmp(digest, code.data(), AesCodeLength) == 0;
}

}  // namespace archive
