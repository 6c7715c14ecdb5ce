// PEM texts made with OpenSSL for the key checks: a private key, its public key, a certificate,
// an expired certificate, the key behind a pass phrase.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

namespace zcloud::testing {

struct TestKeys {
  std::string privatePem, publicPem, certificatePem, encryptedPem, expiredCertificatePem;
};

inline std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

inline const TestKeys& testKeys() {
  static const TestKeys keys = [] {
    TestKeys k;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    k.privatePem = bioText(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(b, key);
    k.publicPem = bioText(b);
    b = BIO_new(BIO_s_mem());
    static char pass[] = "segredo";
    PEM_write_bio_PKCS8PrivateKey(b, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, pass);
    k.encryptedPem = bioText(b);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Empresa"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    k.certificatePem = bioText(b);
    X509_free(cert);
    // Valid from 2020-01-01 to 2021-01-02.
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 2);
    ASN1_TIME_set_string(X509_getm_notBefore(cert), "20200101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(cert), "20210102000000Z");
    X509_set_pubkey(cert, key);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    k.expiredCertificatePem = bioText(b);
    X509_free(cert);
    EVP_PKEY_free(key);
    return k;
  }();
  return keys;
}

}  // namespace zcloud::testing
