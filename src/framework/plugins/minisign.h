// The updater's signature scheme: minisign public keys and signatures (Ed25519, plain "Ed" or
// BLAKE2b-512 pre-hashed "ED"), verified with libsodium. Pure: no Qt widgets, no I/O.
#pragma once

#include "base/outcome.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace zuv::framework::plugins {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  QByteArray trusted_comment;  // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `text`: the two-line key file ("untrusted comment: ..." then the Base64 key line).
Outcome<MinisignPublicKey> parse_minisign_public_key(const QByteArray& text);
// `text`: the four-line signature file.
Outcome<MinisignSignature> parse_minisign_signature(const QByteArray& text);

// The configuration and the manifest carry both files as Base64 of their text.
Outcome<MinisignPublicKey> decode_minisign_public_key(const QByteArray& base64);
Outcome<MinisignSignature> decode_minisign_signature(const QByteArray& base64);

// Checks the key id, the signature over `data` and the global signature over the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, const QByteArray& data);

}  // namespace zuv::framework::plugins
