/*
 * Stores a product's picture in the database and its digital file on disk. A file goes through a
 * slot in `uploads`: issueSlot() creates it as issued, receive() claims it as receiving, writes
 * the bytes and marks it received, and complete() turns it into a product_files row and deletes
 * the slot. The file's key is the part of the slot's path after the slash. Rows and files change
 * separately: detach() and complete() return the keys of dropped files for removeStored() to
 * unlink, while prune() and recoverInterrupted() clear up slots that expired or were cut short.
 */
#include "domain/product_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "pdf/logo_image.h"

namespace zcloud {

using nlohmann::json;

// The signature picks the type and decoding then confirms it, so bytes that merely start like a
// picture give nullopt. The decoded surface is owned here and destroyed at once, as the type is
// all that is wanted.
std::optional<std::string> imageTypeOf(const std::string& b) {
  std::string type;
  if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0)
    type = "image/jpeg";
  else if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
    type = "image/png";
  else if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0)
    type = "image/webp";
  else
    return std::nullopt;
  cairo_surface_t* picture = decodeLogo(b, type);
  if (!picture) return std::nullopt;
  cairo_surface_destroy(picture);
  return type;
}

// The media type without parameters, in lower case.
static std::string bareType(const std::string& t) {
  std::string s = trimText(t.substr(0, t.find(';')));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ProductFiles::ProductFiles(Db& db, Clock& clock, std::string filesDir, int uploadSlots)
    : db_(db), clock_(clock), dir_(std::move(filesDir)), uploadSlots_(uploadSlots) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  ::chmod(dir_.c_str(), 0700);
}

Result<int64_t> ProductFiles::setImage(const Reach& reach, const std::string& productId,
                                       const std::string& declaredType, const std::string& bytes) {
  const std::string& tenantId = reach.tenantId();
  const std::string type = bareType(declaredType);
  if (bytes.empty()) return ApiError::badRequest("Escolha uma imagem.", "MISSING_FILE");
  // Checked before imageTypeOf() so that oversized bytes are not decoded.
  if (bytes.size() > kMaxProductImageBytes) return ApiError::badRequest("A imagem excede 5 MB.", "FILE_TOO_LARGE");
  // The bytes say what the picture is: a PNG sent as image/jpeg is kept as the PNG it is.
  const auto actual = imageTypeOf(bytes);
  if (!actual || (type != "image/jpeg" && type != "image/png" && type != "image/webp"))
    return ApiError::badRequest("A imagem tem de ser JPEG, PNG ou WebP.", "INVALID_FILE_TYPE");
  const int64_t version = clock_.nowMs();
  Stmt up(
      db_,
      "INSERT INTO product_images (tenant_id, product_id, content_type, data) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(tenant_id, product_id) DO UPDATE SET content_type = excluded.content_type, data = excluded.data");
  up.bindAll(tenantId, productId, *actual).bindBlob(4, bytes).run();
  return version;
}

std::optional<StoredImage> ProductFiles::image(const std::string& tenantId, const std::string& productId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT content_type, data FROM product_images WHERE tenant_id = ? AND product_id = ?");
  q.bindAll(tenantId, productId);
  if (!q.step()) return std::nullopt;
  return StoredImage{q.text(0), q.blob(1)};
}

void ProductFiles::removeImage(const Reach& reach, const std::string& productId) {
  const std::string& tenantId = reach.tenantId();
  Stmt del(db_, "DELETE FROM product_images WHERE tenant_id = ? AND product_id = ?");
  del.bindAll(tenantId, productId).run();
}

Result<json> ProductFiles::issueSlot(const Reach& reach, const std::string& productId, const json& body,
                                     const std::string& origin) {
  const std::string& tenantId = reach.tenantId();
  Fields f(body);
  auto size = ZUV_TRY(f.optInteger("size"));
  if (!size || *size <= 0) return ApiError::badRequest("Indique o tamanho do arquivo.", "INVALID_VALUE");
  if (static_cast<uint64_t>(*size) > kMaxDigitalFileBytes)
    return ApiError::badRequest("O arquivo excede 500 MB.", "FILE_TOO_LARGE");
  // A name must be given here but is not kept; complete() asks for it again and stores that one.
  ZUV_TRY(f.text("name"));
  auto rawType = ZUV_TRY(f.optText("contentType"));
  // Kept in bare form because checkSlot() compares it as text with the type sent with the upload.
  // An omitted type becomes application/octet-stream, and the answer repeats the type so that the
  // sender knows what to declare.
  std::string type = bareType(rawType.value_or(""));
  if (type.empty()) type = "application/octet-stream";
  if (type.size() > 100 || type.find_first_of(" \t\r\n\"") != std::string::npos || type.find('/') == std::string::npos)
    return ApiError::badRequest("Tipo de arquivo inválido.", "INVALID_VALUE");
  // The token goes out in the returned address while the table holds its digest, so later lookups
  // digest the token they are given.
  const std::string token = randomHex(32);
  const std::string path = "uploads/" + randomHex(16);
  Stmt ins(db_,
           "INSERT INTO uploads (digest, tenant_id, product_id, path, content_type, size, expires_at_ms) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tokenDigest(token), tenantId, productId, path, type, *size, clock_.nowMs() + kUploadSlotSeconds * 1000)
      .run();
  return json{{"uploadUrl", origin + "/api/uploads/" + token}, {"path", path}, {"contentType", type}};
}

// Reads without claiming anything, so two callers may both pass; receive() settles that with its
// own UPDATE.
std::optional<ApiError> ProductFiles::checkSlot(const std::string& token, const std::string& contentLength,
                                                const std::string& contentType) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT size, content_type, expires_at_ms, state FROM uploads WHERE digest = ?");
  q.bindAll(tokenDigest(token));
  if (!q.step() || q.text(3) != "issued" || q.integer(2) <= clock_.nowMs())
    return ApiError(ErrorCode("UPLOAD_INVALID"));
  if (contentLength != std::to_string(q.integer(0)))
    return ApiError::badRequest("O arquivo enviado não tem o tamanho indicado ao pedir o endereço.", "UPLOAD_INVALID");
  if (bareType(contentType) != q.text(1))
    return ApiError::badRequest("O arquivo enviado não é do tipo indicado ao pedir o endereço.", "UPLOAD_INVALID");
  return std::nullopt;
}

// A look at the counter that reserves nothing: receive() takes its place through SlotHold and may
// still be refused.
std::optional<ApiError> ProductFiles::checkBusy() const {
  if (receiving_.load() >= uploadSlots_) return ApiError(ErrorCode("UPLOADS_BUSY"));
  return std::nullopt;
}

namespace {

// write() may take fewer bytes than asked, so the loop advances by what it took. An interrupted
// call is retried; other errors and a zero return give false.
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One of the upload slots, held for the scope.
class SlotHold {
 public:
  // fetch_add returns the count before the addition: with max 2 and two held it gives 2, so the
  // third is refused. That one has been counted too, which is why the destructor subtracts
  // whatever held_ says.
  SlotHold(std::atomic<int>& n, int max) : n_(n), held_(n.fetch_add(1) < max) {}
  ~SlotHold() { n_.fetch_sub(1); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<int>& n_;
  bool held_;
};

}  // namespace

Result<bool> ProductFiles::receive(const std::string& token, const std::string& contentType, size_t length,
                                   const BodyReader& read) {
  SlotHold hold(receiving_, uploadSlots_);
  if (!hold.held()) return ApiError(ErrorCode("UPLOADS_BUSY"));
  if (auto refusal = checkSlot(token, std::to_string(length), contentType)) return *refusal;
  const std::string digest = tokenDigest(token);
  // One upload per slot: the claim is one write, so two PUTs at once cannot both pass it.
  const auto path = db_.write([&]() -> std::optional<std::string> {
    Stmt claim(db_,
               "UPDATE uploads SET state = 'receiving' WHERE digest = ? AND state = 'issued' AND expires_at_ms > ? "
               "RETURNING path");
    claim.bindAll(digest, clock_.nowMs());
    if (!claim.step()) return std::nullopt;
    return claim.text(0);
  });
  // The slot was claimed by another request or ran out after checkSlot() had passed it.
  if (!path) return ApiError(ErrorCode("UPLOAD_INVALID"));
  const std::string key = path->substr(path->find('/') + 1);
  // Bytes go to .part and take the final name by rename, so an upload cut short does not appear
  // under its key.
  const std::string target = pathOf(key), part = target + ".part";
  bool wrote = true, whole = false, stored = false;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    size_t got = 0;
    whole = read([&](const char* data, size_t n) {
      // Written as a subtraction, since got never exceeds length: with length 10 and got 8, a
      // chunk of 3 is refused before any of it is written.
      if (n > length - got) return false;
      wrote = writeAll(fd, data, n);
      got += n;
      return wrote;
    });
    whole = whole && got == length;
    // The data is forced to disk before the rename; otherwise a crash could leave the final name
    // on a file lacking its bytes.
    stored = wrote && whole && ::fsync(fd) == 0;
    // close() stands on the left so that it runs even when `stored` is already false.
    stored = ::close(fd) == 0 && stored;
    stored = stored && ::rename(part.c_str(), target.c_str()) == 0;
  }
  if (!stored) {
    ::unlink(part.c_str());
    // The slot opens again: the same address may be tried once more while it lasts.
    db_.write([&] {
      Stmt back(db_, "UPDATE uploads SET state = 'issued' WHERE digest = ?");
      back.bindAll(digest).run();
    });
    // `wrote` stays true unless the disk refuses bytes, which tells an upload with too few or too
    // many bytes from a storage failure. A failed open, write, fsync, close or rename is answered
    // as STORAGE_FULL.
    if (fd >= 0 && wrote && !whole)
      return ApiError::badRequest("O envio do arquivo foi interrompido: nada foi guardado. Envie-o de novo.",
                                  "UPLOAD_INVALID");
    return ApiError(ErrorCode("STORAGE_FULL"), "Não foi possível guardar o arquivo no disco do serviço.");
  }
  // Marked after the rename, so that complete() finds the file in place behind a received row.
  db_.write([&] {
    Stmt done(db_, "UPDATE uploads SET state = 'received' WHERE digest = ?");
    done.bindAll(digest).run();
  });
  return true;
}

// Must run while no receive() is under way, since it deletes the .part files and reopens every
// receiving slot. A slot whose file was renamed but not yet marked is reopened too, and the next
// upload replaces that file.
void ProductFiles::recoverInterrupted() {
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir_, ec))
    if (f.path().extension() == ".part") std::filesystem::remove(f.path(), ec);
  db_.write([&] {
    Stmt back(db_, "UPDATE uploads SET state = 'issued' WHERE state = 'receiving'");
    back.run();
  });
}

Result<ProductFiles::Completed> ProductFiles::complete(const Reach& reach, const std::string& productId,
                                                       const json& body) {
  const std::string& tenantId = reach.tenantId();
  Fields f(body);
  auto path = ZUV_TRY(f.text("path"));
  auto rawName = ZUV_TRY(f.text("name"));
  const std::string name = trimText(rawName);
  if (name.empty() || utf8Length(name) > 255 || hasControlChars(name))
    return ApiError::badRequest("O nome do arquivo tem de ter 1 a 255 caracteres.", "INVALID_VALUE");
  Transaction tx(db_);
  // The slot's expiry is not looked at: a received file can be attached until prune() deletes its
  // row.
  Stmt q(db_, "SELECT size, content_type, state FROM uploads WHERE tenant_id = ? AND product_id = ? AND path = ?");
  q.bindAll(tenantId, productId, path);
  if (!q.step() || q.text(2) != "received")
    return ApiError::badRequest("Este arquivo não foi enviado para este produto. Envie-o de novo.", "UPLOAD_INVALID");
  const int64_t size = q.integer(0);
  const std::string type = q.text(1);
  Completed out;
  // Replaced files stay on disk here, since an unlink cannot be rolled back; their keys go out in
  // `replaced`.
  out.replaced = detach(reach, productId);
  // Has to cut the path as receive() does, or the row would name a file that does not exist.
  const std::string key = path.substr(path.find('/') + 1);
  Stmt ins(
      db_,
      "INSERT INTO product_files (key, tenant_id, product_id, name, size, content_type) VALUES (?, ?, ?, ?, ?, ?)");
  ins.bindAll(key, tenantId, productId, name, size, type).run();
  // If the row stayed, prune() would later find it expired and unlink a file the product now uses.
  Stmt used(db_, "DELETE FROM uploads WHERE tenant_id = ? AND path = ?");
  used.bindAll(tenantId, path).run();
  out.file = {{"name", name}, {"size", size}, {"key", key}};
  tx.commit();
  return out;
}

std::vector<std::string> ProductFiles::detach(const Reach& reach, const std::string& productId) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  std::vector<std::string> keys;
  Stmt q(db_, "DELETE FROM product_files WHERE tenant_id = ? AND product_id = ? RETURNING key");
  q.bindAll(tenantId, productId);
  while (q.step()) keys.push_back(q.text(0));
  tx.commit();
  return keys;
}

// The result of unlink is ignored, as prune() also passes keys of slots that never got a file.
void ProductFiles::removeStored(const std::vector<std::string>& keys) {
  for (const auto& k : keys) ::unlink(pathOf(k).c_str());
}

std::optional<StoredFile> ProductFiles::file(const std::string& key) {
  // Anything but 32 lower-case hex digits is turned away before the query and pathOf(), so slashes
  // and dots do not reach the path.
  if (key.size() != 32 || key.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  auto conn = db_.connection();
  Stmt q(db_, "SELECT name, content_type FROM product_files WHERE key = ?");
  q.bindAll(key);
  if (!q.step()) return std::nullopt;
  return StoredFile{pathOf(key), q.text(0), q.text(1)};
}

void ProductFiles::prune() {
  std::vector<std::string> keys;
  db_.write([&] {
    // Receiving slots are spared because their file is being written. One left behind by a stop is
    // reopened by recoverInterrupted() and can then expire like the others.
    Stmt q(db_, "DELETE FROM uploads WHERE expires_at_ms <= ? AND state <> 'receiving' RETURNING path");
    q.bindAll(clock_.nowMs());
    while (q.step()) keys.push_back(q.text(0).substr(q.text(0).find('/') + 1));
  });
  removeStored(keys);
}

}  // namespace zcloud
