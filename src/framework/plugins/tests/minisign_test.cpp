/*
 * Sends a public key, a signature and data through two decoders and a verifier, and checks what is
 * accepted and which complaint comes back otherwise. A table of cases builds its input from two
 * keys, one that signs and one that is a stranger, and changes one thing at a time. A last test
 * takes key and signatures from the minisign program instead. Both go through one helper, which
 * expects the text of the key and signature files wrapped in a further layer of Base64.
 */
#include "framework/plugins/minisign.h"

#include "test_keys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zuv::framework::plugins {
namespace {

using test::TestKey;

// The literal is split because in "\x7fELF" the E would be read as another hex digit. The unit is
// 18 bytes, 0x7f and the 17 of "ELF package bytes", so the package has 18000.
const QByteArray kPackage = QByteArray(
                                "\x7f"
                                "ELF package bytes ",
                                18)
                                .repeated(1000);

// Stops at the first step that fails and hands on its error, so the message tells which step
// refused. The key is decoded first: with both texts bad, the key's error is the one returned.
Status verify_texts(const QByteArray& pub_b64, const QByteArray& sig_b64, const QByteArray& data) {
  auto key = decode_minisign_public_key(pub_b64);
  if (!key) return Status::fail(key.error());
  auto sig = decode_minisign_signature(sig_b64);
  if (!sig) return Status::fail(sig.error());
  return verify_minisign(key.value(), sig.value(), data);
}

// Lines count from 0: untrusted comment, signature, trusted comment, global signature. The index
// must exist. A final newline survives, as split leaves an empty last entry that join puts back.
QByteArray replace_line(const QByteArray& text, int index, const QByteArray& line) {
  QList<QByteArray> lines = text.split('\n');
  lines[index] = line;
  return lines.join('\n');
}

// The input is built by a function and not stored, so nothing is signed while the table is set up,
// before the tests run.
struct VerifyCase {
  const char* name;
  // Builds (public key Base64, signature Base64, data) from the signer's key and a stranger's.
  std::function<std::tuple<QByteArray, QByteArray, QByteArray>(const TestKey&, const TestKey&)> make;
  bool ok;
  // Part of the expected message; not looked at when ok is true.
  const char* error_part;
};

class MinisignVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(MinisignVerify, AcceptsOnlyAnIntactSignatureOfTheRightKey) {
  // Static, so one pair of keys is made at the first case and used again by the later ones run in
  // the same process.
  static const TestKey signer, stranger;
  const auto [pub, sig, data] = GetParam().make(signer, stranger);
  const Status got = verify_texts(pub, sig, data);
  EXPECT_EQ(bool(got), GetParam().ok) << got.error().toStdString();
  if (!GetParam().ok) {
    // The message matters as much as the refusal: without it, a case stopped by an earlier step
    // than the one it aims at would still pass.
    EXPECT_TRUE(got.error().contains(QString::fromUtf8(GetParam().error_part))) << got.error().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinisignVerify,
    ::testing::Values(VerifyCase{"prehashed",
                                 [](const TestKey& k, const TestKey&) {
                                   return std::tuple(k.public_base64(), k.sign(kPackage).toBase64(), kPackage);
                                 },
                                 true, ""},
                      VerifyCase{"legacy",
                                 [](const TestKey& k, const TestKey&) {
                                   // The false asks for the legacy form, which signs the data
                                   // itself; the prehashed form signs its BLAKE2b hash.
                                   return std::tuple(k.public_base64(), k.sign(kPackage, "t", false).toBase64(),
                                                     kPackage);
                                 },
                                 true, ""},
                      VerifyCase{"empty_package",
                                 [](const TestKey& k, const TestKey&) {
                                   // Empty data is a valid message and must not be taken for
                                   // missing input.
                                   return std::tuple(k.public_base64(), k.sign({}).toBase64(), QByteArray());
                                 },
                                 true, ""},
                      VerifyCase{"other_key_id",
                                 [](const TestKey& k, const TestKey& other) {
                                   // The key id in the signature is not that of the public key,
                                   // which has a message of its own, apart from a signature that
                                   // does not match.
                                   return std::tuple(other.public_base64(), k.sign(kPackage).toBase64(), kPackage);
                                 },
                                 false, "outra chave"},
                      VerifyCase{"same_key_id_other_key",
                                 [](const TestKey& k, const TestKey& other) {
                                   TestKey forged = other;
                                   // With the signer's id on the stranger's key the ids agree, so
                                   // the signature check itself has to refuse.
                                   forged.key_id = k.key_id;
                                   return std::tuple(k.public_base64(), forged.sign(kPackage).toBase64(), kPackage);
                                 },
                                 false, "não confere"},
                      VerifyCase{"tampered_package",
                                 [](const TestKey& k, const TestKey&) {
                                   QByteArray data = kPackage;
                                   // Flips the lowest bit of byte 9000. That is the start of a
                                   // unit, since 9000 is 500 times 18, so 0x7f becomes 0x7e. The
                                   // write detaches the copy and leaves kPackage as it was.
                                   data[data.size() / 2] = data[data.size() / 2] ^ 1;
                                   return std::tuple(k.public_base64(), k.sign(kPackage).toBase64(), data);
                                 },
                                 false, "não confere"},
                      VerifyCase{"truncated_package",
                                 [](const TestKey& k, const TestKey&) {
                                   return std::tuple(k.public_base64(), k.sign(kPackage).toBase64(),
                                                     kPackage.left(kPackage.size() - 1));
                                 },
                                 false, "não confere"},
                      VerifyCase{"tampered_trusted_comment",
                                 [](const TestKey& k, const TestKey&) {
                                   const QByteArray sig = replace_line(k.sign(kPackage, "timestamp:1 file:pkg"), 2,
                                                                       "trusted comment: timestamp:2 file:pkg");
                                   return std::tuple(k.public_base64(), sig.toBase64(), kPackage);
                                 },
                                 false, "comentário"},
                      VerifyCase{"signature_not_base64",
                                 [](const TestKey& k, const TestKey&) {
                                   // Here the outer layer is bad; in the next case the outer layer
                                   // decodes and the signature line inside it does not.
                                   return std::tuple(k.public_base64(), QByteArray("not*base64!"), kPackage);
                                 },
                                 false, "Base64"},
                      VerifyCase{"signature_line_not_base64",
                                 [](const TestKey& k, const TestKey&) {
                                   const QByteArray sig = replace_line(k.sign(kPackage), 1, "RU@@@@");
                                   return std::tuple(k.public_base64(), sig.toBase64(), kPackage);
                                 },
                                 false, "inválida"},
                      VerifyCase{"signature_missing_global_line",
                                 [](const TestKey& k, const TestKey&) {
                                   QList<QByteArray> lines = k.sign(kPackage).split('\n');
                                   return std::tuple(k.public_base64(), (lines.mid(0, 3).join('\n') + "\n").toBase64(),
                                                     kPackage);
                                 },
                                 false, "formato"},
                      VerifyCase{"unknown_algorithm",
                                 [](const TestKey& k, const TestKey&) {
                                   QList<QByteArray> lines = k.sign(kPackage).split('\n');
                                   QByteArray raw = QByteArray::fromBase64(lines[1]);
                                   // The decoded line starts with two algorithm letters, so "ED"
                                   // becomes "XD". Length, key id and signature bytes stay the
                                   // same, leaving the algorithm as the reason to refuse.
                                   raw[0] = 'X';
                                   lines[1] = raw.toBase64();
                                   return std::tuple(k.public_base64(), lines.join('\n').toBase64(), kPackage);
                                 },
                                 false, "inválida"},
                      VerifyCase{"public_key_not_base64",
                                 [](const TestKey& k, const TestKey&) {
                                   return std::tuple(QByteArray("%%%"), k.sign(kPackage).toBase64(), kPackage);
                                 },
                                 false, "Base64"},
                      VerifyCase{"public_key_short",
                                 [](const TestKey& k, const TestKey&) {
                                   // Both layers are valid Base64 and the algorithm letters are
                                   // right, but 6 bytes are far short of the 42 of a real key: 2
                                   // for the algorithm, 8 for the id and 32 for the key.
                                   const QByteArray text = "untrusted comment: x\n" + QByteArray("Ed1234").toBase64() +
                                                           "\n";
                                   return std::tuple(text.toBase64(), k.sign(kPackage).toBase64(), kPackage);
                                 },
                                 false, "inválida"}),
    [](const auto& row) { return std::string(row.param.name); });

// The real tool's files, so that our reading of the format is not only checked against our own writer.
TEST(MinisignTool, SignatureMadeByMinisignVerifies) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pub = dir.filePath("k.pub"), sec = dir.filePath("k.key"), pkg = dir.filePath("pkg");
  QProcess gen;
  // -W makes a secret key without a password; otherwise the program would wait for one to be
  // typed, here and when signing.
  gen.start(ZUV_MINISIGN, {"-G", "-W", "-p", pub, "-s", sec});
  ASSERT_TRUE(gen.waitForFinished(10000));
  ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
  QFile f(pkg);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kPackage);
  // Closing writes out what is still buffered; the signing process would otherwise read a shorter
  // package.
  f.close();
  // The second round signs the same package with -l and replaces the first round's .minisig file.
  for (const bool legacy : {false, true}) {
    QStringList args{"-S", "-s", sec, "-m", pkg, "-t", "file:pkg"};
    if (legacy) args << "-l";
    QProcess sign;
    sign.start(ZUV_MINISIGN, args);
    ASSERT_TRUE(sign.waitForFinished(10000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    QFile s(pkg + ".minisig"), p(pub);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly) && p.open(QIODevice::ReadOnly));
    const QByteArray sig = s.readAll(), key = p.readAll();
    // Makes sure each round really got its own format. Base64 takes six bits at a time: "Ed" is
    // 0x45 0x64 and begins "RW", "ED" is 0x45 0x44 and begins "RU".
    EXPECT_TRUE(sig.split('\n')[1].startsWith(legacy ? "RW" : "RU"));  // "Ed" / "ED"
    const Status good = verify_texts(key.toBase64(), sig.toBase64(), kPackage);
    EXPECT_TRUE(good) << good.error().toStdString();
    // One byte more than was signed must be refused, or a verifier that accepts everything would
    // pass this test.
    EXPECT_FALSE(verify_texts(key.toBase64(), sig.toBase64(), kPackage + "x"));
  }
}

}  // namespace
}  // namespace zuv::framework::plugins
