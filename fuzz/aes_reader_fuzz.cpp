// PKUNZIP's WinZip AES reader (tools/archive/winzip_aes.cpp) on any AES
// extra field, password, salt, password check, data and authentication code.
// The input: a selector byte (strength, how the data is cut into pieces),
// the extra field's length and bytes, the password's length and bytes, then
// salt, check, data and code as a member holds them. Checks against nettle's
// PBKDF2 and HMAC-SHA1 used directly: the field's values, that Start takes
// exactly the right password check, that decrypting piece by piece gives the
// bytes of decrypting at once and of AES-CTR with the counter counted from
// 1, and that Authentic takes exactly the right code.
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/archive/winzip_aes.h"

// The target's own checks; the coverage ignore list leaves this namespace
// out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "aes reader: %s\n", what);
    abort();
  }
}

// Takes n bytes (fewer at the end) from the input.
std::string Take(const std::uint8_t** data, std::size_t* size, std::size_t n) {
  n = n < *size ? n : *size;
  std::string s(reinterpret_cast<const char*>(*data), n);
  *data += n;
  *size -= n;
  return s;
}

// The keys as WinZip AES derives them: AES key, HMAC key, password check.
std::vector<std::uint8_t> Keys(const nettle_cipher* cipher, const std::string& password,
                               const std::string& salt) {
  std::vector<std::uint8_t> keys(2 * cipher->key_size + 2);
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), 1000,
                   salt.size(), reinterpret_cast<const std::uint8_t*>(salt.data()), keys.size(),
                   keys.data());
  return keys;
}

// AES in counter mode, the 16-byte counter little-endian from 1.
std::string CounterMode(const nettle_cipher* cipher, const std::uint8_t* key, std::string data) {
  std::vector<std::uint8_t> ctx(cipher->context_size);
  cipher->set_encrypt_key(ctx.data(), key);
  std::uint8_t counter[16] = {}, stream[16];
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) {
      for (std::uint8_t& b : counter)
        if (++b != 0) break;
      cipher->encrypt(ctx.data(), 16, stream, counter);
    }
    data[i] = static_cast<char>(data[i] ^ stream[i % 16]);
  }
  return data;
}

// The first ten bytes of HMAC-SHA1 of the encrypted data.
std::string Code(const std::uint8_t* key, std::size_t keyLen, const std::string& data) {
  hmac_sha1_ctx h;
  hmac_sha1_set_key(&h, keyLen, key);
  hmac_sha1_update(&h, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  hmac_sha1_digest(&h, sizeof digest, digest);
  return std::string(reinterpret_cast<const char*>(digest), archive::AesCodeLength);
}

void CheckField(const std::string& extra) {
  archive::AesField field;
  if (!archive::ReadAesField(extra, &field)) return;
  Check(field.version == 1 || field.version == 2, "a field of another version taken");
  Check(field.strength >= 1 && field.strength <= 3, "a field of another strength taken");
}

}  // namespace fuzzcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzcheck;
  if (size < 3) return 0;
  int selector = data[0];
  int strength = 1 + selector % 3;
  std::size_t piece = 1 + static_cast<std::size_t>(selector / 3) % 37;
  ++data;
  --size;
  std::size_t extraLen = *data++;
  --size;
  CheckField(Take(&data, &size, extraLen));
  std::size_t passwordLen = size > 0 ? *data++ : 0;
  if (size > 0) --size;
  std::string password = Take(&data, &size, passwordLen);
  std::string salt = Take(&data, &size, archive::AesSaltLength(strength));
  std::string check = Take(&data, &size, archive::AesCheckLength);
  std::string rest = Take(&data, &size, size);
  std::size_t codeAt =
      rest.size() > archive::AesCodeLength ? rest.size() - archive::AesCodeLength : 0;
  std::string encrypted = rest.substr(0, codeAt), code = rest.substr(codeAt);

  const nettle_cipher* cipher = strength == 1   ? &nettle_aes128
                                : strength == 2 ? &nettle_aes192
                                                : &nettle_aes256;
  std::vector<std::uint8_t> keys = Keys(cipher, password, salt);
  std::string rightCheck(reinterpret_cast<const char*>(keys.data()) + 2 * cipher->key_size, 2);
  archive::AesDecrypter fuzzed;
  Check(fuzzed.Start(strength, password, salt, check) == (check == rightCheck),
        "the password check taken or refused wrongly");

  // With the right check: piece by piece, against AES-CTR and HMAC directly.
  archive::AesDecrypter d;
  Check(d.Start(strength, password, salt, rightCheck), "the right password check refused");
  std::string plain = encrypted;
  for (std::size_t at = 0; at < plain.size(); at += piece) {
    std::size_t n = plain.size() - at < piece ? plain.size() - at : piece;
    d.Decrypt(reinterpret_cast<std::uint8_t*>(plain.data()) + at, n);
  }
  Check(plain == CounterMode(cipher, keys.data(), encrypted), "decrypted other bytes");
  std::string rightCode = Code(keys.data() + cipher->key_size, cipher->key_size, encrypted);
  Check(d.Authentic(code) == (code == rightCode), "the authentication code judged wrongly");
  return 0;
}
