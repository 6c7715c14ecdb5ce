// Writes a ZIP file entry by entry (UTF-8 names), straight to disk. An entry is either added whole
// or written in pieces (begin, write..., end), so that a large one never sits in memory. ZIP64
// fields are written where a size, an offset or the number of entries needs them: an entry whose
// size is not told at begin gets a zip64 local header, since it may grow past 4 GiB.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zcloud {

// Why a ZipWriter stopped.
enum class ZipFault {
  None,
  DiskFull,     // ENOSPC or EDQUOT
  WriteFailed,  // any other failure to write (errno in ZipWriter::error())
  NameTooLong,  // a name of more than 65,535 bytes
  Misuse,       // begin inside an entry, write outside one, a size beyond what begin told
};

class ZipWriter {
 public:
  // Every entry is dated `unixSeconds`, as Luanda local time (DOS times carry no zone). The file is
  // made with mode 0600.
  ZipWriter(const std::string& path, int64_t unixSeconds);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool add(const std::string& name, const std::string& bytes);
  // An entry in pieces: its sizes and checksum follow its data (a data descriptor). `size`: the
  // bytes that will come, when known; `stored`: kept as they are (for data that does not shrink).
  bool begin(const std::string& name, std::optional<uint64_t> size = std::nullopt, bool stored = false);
  bool write(const char* data, size_t n);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
  bool end();
  // Writes the central directory and closes the file; false when any step failed.
  bool finish();

  ZipFault fault() const { return fault_; }
  int error() const { return errno_; }
  uint64_t entries() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0, size = 0, offset = 0;
    bool stored = false, zip64Local = false;
  };
  bool fail(ZipFault f, int err = 0);
  bool out(const char* data, size_t n);  // buffered
  bool flush();
  bool pump(int flush);
  int fd_ = -1;
  std::string buf_;
  std::vector<Entry> entries_;
  uint64_t offset_ = 0;
  ZipFault fault_ = ZipFault::None;
  int errno_ = 0;
  bool open_ = false;       // an entry is being written
  bool deflating_ = false;  // z_ holds a deflate stream
  z_stream z_{};
  Entry current_{};
  uint32_t dosTime_ = 0, dosDate_ = 0;
};

}  // namespace zcloud
