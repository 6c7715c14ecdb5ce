/*
 * Turns pasted text into a private key in PEM form that has been seen to sign, or into a message
 * saying what was pasted instead. readTaxKey sends text with a PEM header to readPem and anything
 * else, as base64, to readDer; both accept a key only through isUsablePrivateKey, which parses it
 * and makes a trial signature. newPrivateKeyPem generates a fresh key. The public functions clear
 * OpenSSL's error queue after their attempts, so that a failed parse does not show up as the error
 * of a later, unrelated call.
 */
#include "domain/tax_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "core/crypto.h"

namespace zcloud {

namespace {

// Refuses every pass phrase request: OpenSSL's default would prompt on the terminal.
int noPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

// The size limit comes first, which also keeps the cast to int below in range.
bool isUsablePrivateKey(const std::string& pem) {
  if (pem.empty() || pem.size() > kTaxKeyMaxBytes) return false;
  // The BIO reads pem's own memory without copying it, so pem has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr), EVP_PKEY_free);
  bool ok = false;
  if (key) {
    // A key that parses but cannot sign (broken components) is of no use for documents.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 and Ed448 hash the message themselves, and OpenSSL refuses a separate digest for
    // them; other keys sign over SHA-256.
    const EVP_MD* md = EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED25519 ||
                               EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED448
                           ? nullptr
                           : EVP_sha256();
    static const unsigned char probe[] = "zuvarento";
    // Enough for an RSA signature of 8192 bits, which takes 1024 bytes. A key with larger
    // signatures fails the size test below and counts as unusable.
    unsigned char sig[1024];
    // Goes in as the room in sig and comes out as the length of the signature.
    size_t len = sizeof sig;
    ok = ctx && EVP_PKEY_get_size(key.get()) <= static_cast<int>(sizeof sig) &&
         EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()) == 1 &&
         EVP_DigestSign(ctx.get(), sig, &len, probe, sizeof probe - 1) == 1;
  }
  ERR_clear_error();
  return ok;
}

namespace {

const char* const kNotAKey =
    "Esta não é uma chave privada utilizável. Cole a chave privada completa, de -----BEGIN a -----END, ou o seu "
    "texto base64.";
const char* const kPublicKey =
    "Esta é uma chave pública. Cole a Chave Privada que o portal da AGT mostra, não a Pública.";
const char* const kEncrypted =
    "Esta chave privada está protegida por uma palavra-passe. Cole a chave sem palavra-passe, como o portal da AGT a "
    "dá.";

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// The expiry date is added only when it has passed and can be read; X509_cmp_time gives 0 on an
// error, which leaves the plain message.
std::string certificateRefusal(X509* cert, int64_t nowSeconds) {
  std::string msg = "Isto é um certificado, não a chave privada.";
  const ASN1_TIME* until = X509_get0_notAfter(cert);
  std::time_t now = static_cast<std::time_t>(nowSeconds);
  std::tm tm{};
  if (until && X509_cmp_time(until, &now) < 0 && ASN1_TIME_to_tm(until, &tm) == 1) {
    char day[48];
    // tm counts months from 0 and years from 1900: mday 5, mon 2 and year 124 print as
    // "05/03/2024".
    std::snprintf(day, sizeof day, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    msg = "Isto é um certificado, e já expirou a " + std::string(day) + "; não é a chave privada.";
  }
  return msg + " Cole a Chave Privada que o portal da AGT mostra.";
}

// No cipher is given, so the key is written unencrypted. A failure gives an empty text, which
// isUsablePrivateKey refuses.
std::string pemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  std::string pem;
  if (bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    // data points into the BIO's memory, so it is copied before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    if (n > 0) pem.assign(data, static_cast<size_t>(n));
  }
  return pem;
}

TaxKeyReading readPem(const std::string& text, int64_t nowSeconds) {
  // Looks for the word alone, because both encrypted forms carry it: the PKCS#8 header and the
  // Proc-Type line of a traditional key. Tested first, so the user hears about the pass phrase
  // rather than of a key that cannot be used.
  if (contains(text, "ENCRYPTED")) return {"", kEncrypted};
  if (contains(text, "PUBLIC KEY-----")) return {"", kPublicKey};
  if (contains(text, "-----BEGIN CERTIFICATE-----")) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr, X509_free);
    // A certificate that cannot be parsed still gets named as one, just without a date.
    return {"", cert ? certificateRefusal(cert.get(), nowSeconds) : "Isto é um certificado, não a chave privada."};
  }
  // A usable key is returned as it was pasted, not written anew.
  if (isUsablePrivateKey(text)) return {text, ""};
  return {"", kNotAKey};
}

// The bare base64 of a DER text: a private key (PKCS#8 or traditional), or what else it is.
TaxKeyReading readDer(const std::string& der, int64_t nowSeconds) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const long n = static_cast<long>(der.size());
  // The d2i functions move the pointer they are given, so each attempt starts again from p. q == p
  // + n then requires that the whole input was used: bytes left over mean it is not that form.
  const unsigned char* q = p;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_AutoPrivateKey(nullptr, &q, n), EVP_PKEY_free);
  if (key && q == p + n) {
    // Converted to PEM, so both ways of pasting give the caller the same kind of text.
    const std::string pem = pemOf(key.get());
    if (isUsablePrivateKey(pem)) return {pem, ""};
    return {"", kNotAKey};
  }
  q = p;
  // An encrypted PKCS#8 key has the structure of an X509_SIG, an algorithm followed by an octet
  // string, so it is recognized without its pass phrase.
  if (std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> sealed(d2i_X509_SIG(nullptr, &q, n), X509_SIG_free);
      sealed && q == p + n)
    return {"", kEncrypted};
  q = p;
  if (std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pub(d2i_PUBKEY(nullptr, &q, n), EVP_PKEY_free);
      pub && q == p + n)
    return {"", kPublicKey};
  q = p;
  if (std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &q, n), X509_free); cert && q == p + n)
    return {"", certificateRefusal(cert.get(), nowSeconds)};
  return {"", kNotAKey};
}

}  // namespace

TaxKeyReading readTaxKey(const std::string& text, int64_t nowSeconds) {
  TaxKeyReading out;
  if (text.empty() || text.size() > kTaxKeyMaxBytes)
    out = {"", kNotAKey};
  else if (contains(text, "-----BEGIN"))
    out = readPem(text, nowSeconds);
  else {
    // Pasted base64 often comes broken into lines; blanks, tabs and line breaks are dropped before
    // decoding.
    std::string compact;
    for (char c : text)
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact.push_back(c);
    const auto der = fromBase64(compact);
    // Text that is no base64 and text that decodes to nothing get the same answer.
    out = der && !der->empty() ? readDer(*der, nowSeconds) : TaxKeyReading{"", kNotAKey};
  }
  ERR_clear_error();
  return out;
}

// Returns an empty text if any step fails, so the caller has to test for it. The key is Ed25519,
// written without encryption.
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
