// A throw-away minisign key pair made with libsodium for each test run, and signatures in the
// minisign file format. No private key is ever written to the repository.
#pragma once

#include <QByteArray>

#include <sodium.h>

#include <array>

namespace zuv::test {

// Each object holds a key pair of its own, so a signature from one does not verify against the
// public text of another. public_text() and sign() write the same key_id, which ties a signature
// to its key.
struct TestKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  // Random bytes, not derived from the key.
  std::array<unsigned char, 8> key_id{};

  TestKey() {
    // Must run before the other libsodium calls. It returns 1 when the library is already set up,
    // so only a negative result is a failure and many keys can be made in one run.
    if (sodium_init() < 0) abort();
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The two-line public-key text.
  QByteArray public_text() const {
    // Two letters, 8 bytes of id and 32 of key make 42 bytes, or 56 characters in base64.
    QByteArray raw("Ed");
    raw += QByteArray(reinterpret_cast<const char*>(key_id.data()), 8);
    raw += QByteArray(reinterpret_cast<const char*>(pk.data()), 32);
    return "untrusted comment: minisign public key test\n" + raw.toBase64() + "\n";
  }
  // Encodes the whole text once more, comment line included, so a reader has to decode twice to
  // reach the key.
  QByteArray public_base64() const { return public_text().toBase64(); }

  // The four-line signature text; `prehash` gives the "ED" form.
  QByteArray sign(const QByteArray& data, const QByteArray& trusted = "timestamp:1 file:pkg",
                  bool prehash = true) const {
    unsigned char sig[64];
    if (prehash) {
      unsigned char digest[64];
      // The prehashed form signs a 64-byte BLAKE2b digest made without a key; the other form signs
      // the data itself. The two letters on the signature line must match the choice, as they tell
      // a verifier which one to check.
      crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, 64, sk.data());
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long long>(data.size()), sk.data());
    }
    QByteArray line(prehash ? "ED" : "Ed");
    line += QByteArray(reinterpret_cast<const char*>(key_id.data()), 8);
    line += QByteArray(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the first one followed by the trusted comment, so a change to
    // either breaks it. The "trusted comment: " label is not part of what is signed.
    QByteArray global_msg(reinterpret_cast<const char*>(sig), 64);
    global_msg += trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.constData()),
                         static_cast<unsigned long long>(global_msg.size()), sk.data());
    return "untrusted comment: signature from test key\n" + line.toBase64() + "\ntrusted comment: " + trusted + "\n" +
           QByteArray(reinterpret_cast<const char*>(global), 64).toBase64() + "\n";
  }
};

}  // namespace zuv::test
