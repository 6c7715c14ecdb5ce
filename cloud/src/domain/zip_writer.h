// Writes a ZIP file entry by entry (deflated, UTF-8 names), straight to disk. No ZIP64: more than
// 65,535 entries or 4 GiB is refused.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zcloud {

class ZipWriter {
 public:
  // Every entry is dated `unixSeconds`, as Luanda local time (DOS times carry no zone).
  ZipWriter(const std::string& path, int64_t unixSeconds);
  bool add(const std::string& name, const std::string& bytes);
  // Writes the central directory; false when any step failed.
  bool finish();

 private:
  struct Entry {
    std::string name;
    uint32_t crc, compressed, size, offset;
  };
  std::ofstream out_;
  std::vector<Entry> entries_;
  uint64_t offset_ = 0;
  bool ok_ = true;
  uint32_t dosTime_ = 0, dosDate_ = 0;
};

}  // namespace zcloud
