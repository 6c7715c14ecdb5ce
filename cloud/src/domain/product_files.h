// A product's picture (JPEG, PNG or WebP up to 5 MiB, kept in the database and checked by its
// bytes, not by its name or declared type) and its digital file (up to 500 MiB, kept on disk).
//
// A digital file comes in three steps: an upload slot is issued for one product, one size and one
// type, valid for kUploadSlotSeconds; the file's bytes are PUT once to the slot's address (a
// random token on this service's own origin, stored only as its digest); then `complete` with the
// slot's path attaches the file to that product. A slot serves one upload: a second PUT, a PUT
// after the time, of another size or type, or a completion for another product is refused.
//
// The bytes go to a temporary file beside the stored ones as they arrive (never whole in memory)
// and take the file's name only once all of them are on disk; an upload that breaks off leaves
// nothing and opens its slot again. At most `uploadSlots` are received at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr size_t kMaxProductImageBytes = 5 * 1024 * 1024;
inline constexpr size_t kMaxDigitalFileBytes = 500ull * 1024 * 1024;
inline constexpr int64_t kUploadSlotSeconds = 15 * 60;

// "image/jpeg", "image/png" or "image/webp" when the bytes are a whole picture of that type, as
// its decoder reads it (a PNG signature before HTML or noise is no picture), within the
// decoder's size limit.
std::optional<std::string> imageTypeOf(const std::string& bytes);

struct StoredImage {
  std::string contentType;
  std::string bytes;
};

struct StoredFile {
  std::string path;  // on disk
  std::string name;
  std::string contentType;
};

// Hands the body's pieces to `sink` as they arrive (false from the sink stops the reading);
// false when the body did not come whole.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>& sink)>;

class ProductFiles {
 public:
  // filesDir: where digital files are kept (made 0700 if missing).
  ProductFiles(Db& db, Clock& clock, std::string filesDir, int uploadSlots = 4);

  // Answers the picture's new version.
  Result<int64_t> setImage(const Reach& reach, const std::string& productId, const std::string& declaredType,
                           const std::string& bytes);
  std::optional<StoredImage> image(const std::string& tenantId, const std::string& productId);
  void removeImage(const Reach& reach, const std::string& productId);

  // {uploadUrl, path, contentType}; origin: this service's address for browsers.
  Result<nlohmann::json> issueSlot(const Reach& reach, const std::string& productId, const nlohmann::json& body,
                                   const std::string& origin);
  // Before the body is read: the token names a slot still open for exactly this length and type.
  std::optional<ApiError> checkSlot(const std::string& token, const std::string& contentLength,
                                    const std::string& contentType);
  // 503 UPLOADS_BUSY while every upload slot is taken (a hint: receive decides).
  std::optional<ApiError> checkBusy() const;
  // Claims the slot (once), streams the `length` bytes to disk and marks them received.
  Result<bool> receive(const std::string& token, const std::string& contentType, size_t length, const BodyReader& read);
  // At start: what a stopped service was receiving (its temporary files, the slots it held).
  void recoverInterrupted();
  // The received file of `path` becomes the product's: answers {name, size, key} and the keys of
  // the files it replaced (for removeStored after the commit).
  struct Completed {
    nlohmann::json file;
    std::vector<std::string> replaced;
  };
  Result<Completed> complete(const Reach& reach, const std::string& productId, const nlohmann::json& body);
  // Detaches the product's files; answers their keys.
  std::vector<std::string> detach(const Reach& reach, const std::string& productId);
  void removeStored(const std::vector<std::string>& keys);
  std::optional<StoredFile> file(const std::string& key);
  // Slots past their time, with what they received.
  void prune();
  const std::string& dir() const { return dir_; }

 private:
  std::string pathOf(const std::string& key) const { return dir_ + "/" + key; }
  Db& db_;
  Clock& clock_;
  std::string dir_;
  const int uploadSlots_;
  std::atomic<int> receiving_{0};
};

}  // namespace zcloud
