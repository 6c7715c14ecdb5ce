#include "domain/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace zcloud {

namespace {

void put16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// Raw deflate (no zlib header), as ZIP's method 8 wants it.
bool deflateRaw(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

constexpr int64_t kLuandaOffsetSeconds = 3600;

}  // namespace

ZipWriter::ZipWriter(const std::string& path, int64_t unixSeconds) : out_(path, std::ios::binary | std::ios::trunc) {
  ok_ = bool(out_);
  const std::time_t local = static_cast<std::time_t>(unixSeconds + kLuandaOffsetSeconds);
  std::tm tm{};
  gmtime_r(&local, &tm);
  const int year = std::max(tm.tm_year + 1900, 1980);
  dosTime_ = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dosDate_ = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

bool ZipWriter::add(const std::string& name, const std::string& bytes) {
  if (!ok_) return false;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (entries_.size() >= 0xffff || bytes.size() >= kMax || name.size() > 0xffff) return ok_ = false;
  std::string packed;
  if (!deflateRaw(bytes, packed)) return ok_ = false;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  if (offset_ + packed.size() + 30 + name.size() >= kMax) return ok_ = false;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, 20);
  put16(h, 0x0800);  // names in UTF-8
  put16(h, 8);
  put16(h, dosTime_);
  put16(h, dosDate_);
  put32(h, crc);
  put32(h, static_cast<uint32_t>(packed.size()));
  put32(h, static_cast<uint32_t>(bytes.size()));
  put16(h, static_cast<uint32_t>(name.size()));
  put16(h, 0);
  h += name;
  out_.write(h.data(), static_cast<std::streamsize>(h.size()));
  out_.write(packed.data(), static_cast<std::streamsize>(packed.size()));
  entries_.push_back({name, crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(bytes.size()),
                      static_cast<uint32_t>(offset_)});
  offset_ += h.size() + packed.size();
  return ok_ = bool(out_);
}

bool ZipWriter::finish() {
  if (!ok_) return false;
  std::string cd;
  for (const auto& e : entries_) {
    put32(cd, 0x02014b50);
    put16(cd, 20);
    put16(cd, 20);
    put16(cd, 0x0800);
    put16(cd, 8);
    put16(cd, dosTime_);
    put16(cd, dosDate_);
    put32(cd, e.crc);
    put32(cd, e.compressed);
    put32(cd, e.size);
    put16(cd, static_cast<uint32_t>(e.name.size()));
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, 0);
    put32(cd, e.offset);
    cd += e.name;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint32_t>(entries_.size()));
  put16(end, static_cast<uint32_t>(entries_.size()));
  put32(end, static_cast<uint32_t>(cd.size()));
  put32(end, static_cast<uint32_t>(offset_));
  put16(end, 0);
  out_.write(cd.data(), static_cast<std::streamsize>(cd.size()));
  out_.write(end.data(), static_cast<std::streamsize>(end.size()));
  out_.close();
  return ok_ = !out_.fail();
}

}  // namespace zcloud
