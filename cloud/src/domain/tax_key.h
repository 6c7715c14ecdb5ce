// The tax authority's private key as the company pastes it: a PEM text, or the bare base64 of the
// key, that OpenSSL reads as a private key, unencrypted, and that can sign is accepted. Public
// keys, certificates, keys behind a pass phrase and anything else are refused, each saying which.
#pragma once
#include <cstdint>
#include <string>

namespace zcloud {

inline constexpr size_t kTaxKeyMaxBytes = 65536;

bool isUsablePrivateKey(const std::string& pem);

// What a pasted text turned out to be. A private key comes back as PEM (a bare base64 key wrapped
// in its markers); anything else with the refusal that says what it is.
struct TaxKeyReading {
  std::string pem;      // the key to keep, empty when refused
  std::string refusal;  // the message for the company, empty when taken
};
TaxKeyReading readTaxKey(const std::string& text, int64_t nowSeconds);
// A fresh Ed25519 private key as PEM (the demo company's own key); empty if OpenSSL fails.
std::string newPrivateKeyPem();

}  // namespace zcloud
