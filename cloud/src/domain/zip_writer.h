// Writes a ZIP file entry by entry (deflated, UTF-8 names), straight to disk. An entry is either
// added whole or written in pieces (begin, write..., end), so that a large one never sits in
// memory. No ZIP64: more than 65,535 entries or 4 GiB is refused.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zcloud {

class ZipWriter {
 public:
  // Every entry is dated `unixSeconds`, as Luanda local time (DOS times carry no zone).
  ZipWriter(const std::string& path, int64_t unixSeconds);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool add(const std::string& name, const std::string& bytes);
  // An entry in pieces: its sizes and checksum follow its data (a data descriptor).
  bool begin(const std::string& name);
  bool write(const char* data, size_t n);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
  bool end();
  // Writes the central directory; false when any step failed.
  bool finish();

 private:
  struct Entry {
    std::string name;
    uint32_t crc, compressed, size, offset;
  };
  bool pump(int flush);
  std::ofstream out_;
  std::vector<Entry> entries_;
  uint64_t offset_ = 0;
  bool ok_ = true;
  bool open_ = false;  // an entry is being written
  z_stream z_{};
  Entry current_{};
  uint64_t in_ = 0, packed_ = 0;
  uint32_t dosTime_ = 0, dosDate_ = 0;
};

}  // namespace zcloud
