#include "domain/tax_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace zcloud {

namespace {

// Refuses every pass phrase request: OpenSSL's default would prompt on the terminal.
int noPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

bool isUsablePrivateKey(const std::string& pem) {
  if (pem.empty() || pem.size() > kTaxKeyMaxBytes) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr), EVP_PKEY_free);
  bool ok = false;
  if (key) {
    // A key that parses but cannot sign (broken components) is of no use for documents.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD* md = EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED25519 ||
                               EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED448
                           ? nullptr
                           : EVP_sha256();
    static const unsigned char probe[] = "zuvarento";
    unsigned char sig[1024];
    size_t len = sizeof sig;
    ok = ctx && EVP_PKEY_get_size(key.get()) <= static_cast<int>(sizeof sig) &&
         EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()) == 1 &&
         EVP_DigestSign(ctx.get(), sig, &len, probe, sizeof probe - 1) == 1;
  }
  ERR_clear_error();
  return ok;
}

std::string newPrivateKeyPem() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  std::string pem;
  if (key && bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    if (n > 0) pem.assign(data, static_cast<size_t>(n));
  }
  ERR_clear_error();
  return pem;
}

}  // namespace zcloud
