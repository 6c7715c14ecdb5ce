/*
 * Turns minisign key and signature texts into fixed-size structs and checks data against them with
 * libsodium. The decode functions peel off an outer Base64 layer and pass the text to the parse
 * functions, which check line count, comment prefixes and decoded sizes before copying bytes out.
 * Verification then works on the parsed structs alone, so a malformed file is refused before any
 * cryptography runs.
 */
#include "framework/plugins/minisign.h"

#include <QList>

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace zuv::framework::plugins {

namespace {
constexpr const char kUntrusted[] = "untrusted comment:";
constexpr const char kTrusted[] = "trusted comment: ";

// Blank lines at the end do not count: "a\nb\n" splits into three pieces and yields two lines. A
// blank line in the middle is kept, so it upsets the exact line count the parsers ask for.
QList<QByteArray> text_lines(const QByteArray& text) {
  QList<QByteArray> lines;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    lines.append(line);
  }
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Strict Base64: a corrupted line must not decode to something shorter by accident.
bool strict_base64(const QByteArray& in, QByteArray& out) {
  // Only white space around the text is forgiven. Without the abort flag Qt would skip illegal
  // characters and return whatever was left.
  auto decoded = QByteArray::fromBase64Encoding(in.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  out = *decoded;
  return true;
}

// There is no bounds check: the caller must have made sure that `from` holds at least `at` + N
// bytes.
template <size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, const QByteArray& from, qsizetype at) {
  std::memcpy(to.data(), from.constData() + at, N);
}

// sodium_init gives 0 the first time and 1 when already initialised, so calling this before each
// verification is fine; only a negative result is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }
}  // namespace

Outcome<MinisignPublicKey> parse_minisign_public_key(const QByteArray& text) {
  using R = Outcome<MinisignPublicKey>;
  const auto lines = text_lines(text);
  if (lines.size() != 2 || !lines[0].startsWith(kUntrusted)) {
    return R::fail(QStringLiteral("chave pública de actualização com formato inválido"));
  }
  QByteArray raw;
  // 42 bytes are the 2-byte mark, the 8-byte key id and the 32-byte key, hence the offsets 2 and
  // 10 below.
  if (!strict_base64(lines[1], raw) || raw.size() != 42 || !raw.startsWith("Ed")) {
    return R::fail(QStringLiteral("chave pública de actualização inválida"));
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, raw, 2);
  copy_bytes(key.key, raw, 10);
  return R::ok(key);
}

Outcome<MinisignSignature> parse_minisign_signature(const QByteArray& text) {
  using R = Outcome<MinisignSignature>;
  const auto lines = text_lines(text);
  if (lines.size() != 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted)) {
    return R::fail(QStringLiteral("assinatura da actualização com formato inválido"));
  }
  QByteArray raw;
  // 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature. The case of the
  // mark's second letter later decides what was signed.
  if (!strict_base64(lines[1], raw) || raw.size() != 74 || !(raw.startsWith("Ed") || raw.startsWith("ED"))) {
    return R::fail(QStringLiteral("assinatura da actualização inválida"));
  }
  QByteArray global;
  if (!strict_base64(lines[3], global) || global.size() != 64) {
    return R::fail(QStringLiteral("assinatura global da actualização inválida"));
  }
  MinisignSignature sig;
  sig.prehashed = raw.startsWith("ED");
  copy_bytes(sig.key_id, raw, 2);
  copy_bytes(sig.signature, raw, 10);
  // sizeof counts the closing zero, so 18 - 1 skips the 17 characters of the prefix. The rest must
  // stay byte for byte as written, because the global signature covers it.
  sig.trusted_comment = lines[2].mid(qsizetype(sizeof(kTrusted) - 1));
  copy_bytes(sig.global_signature, global, 0);
  return R::ok(sig);
}

Outcome<MinisignPublicKey> decode_minisign_public_key(const QByteArray& base64) {
  QByteArray text;
  if (!strict_base64(base64, text)) {
    return Outcome<MinisignPublicKey>::fail(QStringLiteral("chave pública de actualização não está em Base64"));
  }
  return parse_minisign_public_key(text);
}

Outcome<MinisignSignature> decode_minisign_signature(const QByteArray& base64) {
  QByteArray text;
  if (!strict_base64(base64, text)) {
    return Outcome<MinisignSignature>::fail(QStringLiteral("assinatura da actualização não está em Base64"));
  }
  return parse_minisign_signature(text);
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, const QByteArray& data) {
  if (!ensure_sodium()) return Status::fail(QStringLiteral("biblioteca criptográfica indisponível"));
  // A matching id proves nothing by itself; it lets a wrong key be reported as such instead of as
  // a bad signature.
  if (key.key_id != sig.key_id) {
    return Status::fail(QStringLiteral("a actualização foi assinada com outra chave"));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  int rc = 0;
  if (sig.prehashed) {
    // The maximum size is 64 bytes, the full BLAKE2b-512, and the null key makes it a plain hash.
    // Another length would give a different digest and no signature would match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, static_cast<unsigned long long>(data.size()), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, static_cast<unsigned long long>(data.size()),
                                     key.key.data());
  }
  if (rc != 0) return Status::fail(QStringLiteral("a assinatura da actualização não confere"));

  // The global signature covers the 64 signature bytes followed by the comment, which ties the two
  // together: a comment taken from another signature fails here.
  QByteArray signed_comment(reinterpret_cast<const char*>(sig.signature.data()), 64);
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.constData()),
                                  static_cast<unsigned long long>(signed_comment.size()), key.key.data()) != 0) {
    return Status::fail(QStringLiteral("o comentário de confiança da actualização foi alterado"));
  }
  return success();
}

}  // namespace zuv::framework::plugins
