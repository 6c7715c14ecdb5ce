#include "domain/zip_writer.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "core/clock.h"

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

constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kFlags = 0x0800 | 0x0008;  // names in UTF-8; sizes in the data descriptor

}  // namespace

ZipWriter::ZipWriter(const std::string& path, int64_t unixSeconds) : out_(path, std::ios::binary | std::ios::trunc) {
  ok_ = bool(out_);
  const std::time_t local = static_cast<std::time_t>(unixSeconds + kLuandaOffsetMs / 1000);
  std::tm tm{};
  gmtime_r(&local, &tm);
  const int year = std::max(tm.tm_year + 1900, 1980);
  dosTime_ = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dosDate_ = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

ZipWriter::~ZipWriter() {
  if (open_) deflateEnd(&z_);
}

bool ZipWriter::add(const std::string& name, const std::string& bytes) { return begin(name) && write(bytes) && end(); }

bool ZipWriter::begin(const std::string& name) {
  if (!ok_ || open_) return ok_ = false;
  if (entries_.size() >= 0xffff || name.size() > 0xffff || offset_ + 30 + name.size() >= kMax) return ok_ = false;
  // Raw deflate (no zlib header), as ZIP's method 8 wants it.
  z_ = z_stream{};
  if (deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return ok_ = false;
  open_ = true;
  current_ = Entry{name, static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), 0, 0, static_cast<uint32_t>(offset_)};
  in_ = packed_ = 0;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, 20);
  put16(h, kFlags);
  put16(h, 8);
  put16(h, dosTime_);
  put16(h, dosDate_);
  put32(h, 0);
  put32(h, 0);
  put32(h, 0);
  put16(h, static_cast<uint32_t>(name.size()));
  put16(h, 0);
  h += name;
  out_.write(h.data(), static_cast<std::streamsize>(h.size()));
  offset_ += h.size();
  return ok_ = bool(out_);
}

// Deflates what is pending and writes it out.
bool ZipWriter::pump(int flush) {
  char buf[64 * 1024];
  int rc = Z_OK;
  do {
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = sizeof buf;
    rc = deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) return ok_ = false;
    const size_t made = sizeof buf - z_.avail_out;
    if (made) {
      out_.write(buf, static_cast<std::streamsize>(made));
      packed_ += made;
    }
  } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  return ok_ = bool(out_);
}

bool ZipWriter::write(const char* data, size_t n) {
  if (!ok_ || !open_) return ok_ = false;
  while (n > 0) {
    const size_t piece = std::min<size_t>(n, 1u << 20);
    if (in_ + piece >= kMax) return ok_ = false;
    current_.crc = static_cast<uint32_t>(
        crc32(current_.crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(piece)));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(piece);
    if (!pump(Z_NO_FLUSH)) return false;
    in_ += piece;
    data += piece;
    n -= piece;
  }
  return true;
}

bool ZipWriter::end() {
  if (!ok_ || !open_) return ok_ = false;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  const bool pumped = pump(Z_FINISH);
  deflateEnd(&z_);
  open_ = false;
  if (!pumped || offset_ + packed_ + 16 >= kMax) return ok_ = false;
  current_.compressed = static_cast<uint32_t>(packed_);
  current_.size = static_cast<uint32_t>(in_);
  std::string d;
  put32(d, 0x08074b50);
  put32(d, current_.crc);
  put32(d, current_.compressed);
  put32(d, current_.size);
  out_.write(d.data(), static_cast<std::streamsize>(d.size()));
  offset_ += packed_ + d.size();
  entries_.push_back(current_);
  return ok_ = bool(out_);
}

bool ZipWriter::finish() {
  if (!ok_ || open_) return ok_ = false;
  std::string cd;
  for (const auto& e : entries_) {
    put32(cd, 0x02014b50);
    put16(cd, 20);
    put16(cd, 20);
    put16(cd, kFlags);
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
  if (offset_ + cd.size() >= kMax) return ok_ = false;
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
