// The tax authority's private key as the company pastes it: only a PEM text that OpenSSL reads as
// a private key, unencrypted, and that can sign is accepted. Public keys, certificates, keys
// behind a pass phrase and anything else are refused.
#pragma once
#include <string>

namespace zcloud {

inline constexpr size_t kTaxKeyMaxBytes = 65536;

bool isUsablePrivateKey(const std::string& pem);
// A fresh Ed25519 private key as PEM (the demo company's own key); empty if OpenSSL fails.
std::string newPrivateKeyPem();

}  // namespace zcloud
