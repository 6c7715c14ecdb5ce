/*
 * Streams a ZIP archive to a file descriptor through a memory buffer, compressing with zlib or
 * storing bytes as they are. Each entry goes out as local header, data and data descriptor, and is
 * remembered in entries_ until finish() writes the central directory from that list. offset_
 * follows the position in the file and supplies the addresses the directory needs. The first fault
 * is kept and makes later calls return false, so a caller may check just finish().
 */
#include "domain/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/clock.h"

namespace zcloud {

namespace {

// ZIP fields are little-endian: 0x0800 is written as the bytes 00 08. The wider versions build on
// this one, low half first.
void put16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
void put64(std::string& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v & 0xffffffffu));
  put32(b, static_cast<uint32_t>(v >> 32));
}

constexpr uint64_t kMax32 = 0xffffffffu;  // a 32-bit field holding this means "see the zip64 field"
// Serves both as the mark for "see the zip64 record" in 16-bit counts and as the longest name a
// header can describe.
constexpr uint64_t kMax16 = 0xffffu;
constexpr uint32_t kFlags = 0x0800 | 0x0008;  // names in UTF-8; sizes in the data descriptor
// Made by Unix (3): UnZip reads the names of entries made on MS-DOS in the old DOS code page,
// whatever the UTF-8 flag says. A regular file readable by all, writable by its owner.
constexpr uint32_t kMadeByUnix = 3 << 8;
// The upper 16 bits of the external attributes carry the Unix mode.
constexpr uint32_t kUnixFileAttributes = 0100644u << 16;
constexpr size_t kBuffer = 1 << 20;

// Clamps instead of cutting off high bits: 5 GiB becomes 0xffffffff, the mark that sends readers
// to the zip64 field.
uint32_t low32(uint64_t v) { return static_cast<uint32_t>(std::min(v, kMax32)); }

}  // namespace

// A failed open does not throw; it is recorded as a fault, and later calls return false.
ZipWriter::ZipWriter(const std::string& path, int64_t unixSeconds) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) fail(errno == ENOSPC || errno == EDQUOT ? ZipFault::DiskFull : ZipFault::WriteFailed, errno);
  buf_.reserve(kBuffer);
  // The offset is added first and the sum read as UTC, so the machine's own time zone plays no
  // part.
  const std::time_t local = static_cast<std::time_t>(unixSeconds + kLuandaOffsetMs / 1000);
  std::tm tm{};
  gmtime_r(&local, &tm);
  // DOS dates count years from 1980 in 7 bits, so earlier years are raised to 1980.
  const int year = std::max(tm.tm_year + 1900, 1980);
  // Seconds are kept in steps of two: 13:45:31 gives 13<<11 | 45<<5 | 15 = 28079.
  dosTime_ = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dosDate_ = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Buffered bytes are not written and the file is not deleted, so dropping a writer before finish()
// leaves an incomplete archive on disk.
ZipWriter::~ZipWriter() {
  if (deflating_) deflateEnd(&z_);
  if (fd_ >= 0) ::close(fd_);
}

// Keeps the first fault, since later ones tend to follow from it. Returning false lets callers
// write `return fail(...)`.
bool ZipWriter::fail(ZipFault f, int err) {
  if (fault_ == ZipFault::None) {
    fault_ = f;
    errno_ = err;
  }
  return false;
}

bool ZipWriter::flush() {
  size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is treated as a full disk, which also keeps the loop from
    // spinning.
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      buf_.clear();
      return fail(err == ENOSPC || err == EDQUOT ? ZipFault::DiskFull : ZipFault::WriteFailed, err);
    }
    done += static_cast<size_t>(n);
  }
  buf_.clear();
  return true;
}

bool ZipWriter::out(const char* data, size_t n) {
  if (fault_ != ZipFault::None) return false;
  // Counts bytes still in the buffer too, so offset_ is the place in the file where the next byte
  // will land.
  offset_ += n;
  if (buf_.size() + n > kBuffer && !flush()) return false;
  // The buffer is empty at this point, either flushed above or unused, so assign() loses nothing.
  if (n >= kBuffer) {
    buf_.assign(data, n);
    return flush();
  }
  buf_.append(data, n);
  return true;
}

bool ZipWriter::add(const std::string& name, const std::string& bytes) {
  return begin(name, bytes.size()) && write(bytes) && end();
}

// The header goes out before the data, so the width of the sizes is settled here. A told size of
// 1,000 is judged as 1,000 + 3 + 1,024 and stays 32-bit; 4,290,000,000 passes the limit with its
// margin and gets zip64.
bool ZipWriter::begin(const std::string& name, std::optional<uint64_t> size, bool stored) {
  if (fault_ != ZipFault::None) return false;
  if (open_) return fail(ZipFault::Misuse);
  if (name.size() > kMax16) return fail(ZipFault::NameTooLong);
  current_ = Entry{};
  current_.name = name;
  current_.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  current_.offset = offset_;
  current_.stored = stored;
  // Deflate may grow data that does not shrink by a few bytes in a thousand.
  current_.zip64Local = !size || *size + *size / 256 + 1024 >= kMax32;
  if (!stored) {
    // Raw deflate (no zlib header), as ZIP's method 8 wants it.
    z_ = z_stream{};
    if (deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail(ZipFault::WriteFailed);
    // Set after a successful init, so the destructor does not end a stream that was never set up.
    deflating_ = true;
  }
  open_ = true;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, current_.zip64Local ? 45 : 20);
  put16(h, kFlags);
  put16(h, stored ? 0 : 8);
  put16(h, dosTime_);
  put16(h, dosDate_);
  // The checksum is not known yet; it follows in the data descriptor, as do the sizes.
  put32(h, 0);
  put32(h, current_.zip64Local ? kMax32 : 0);
  put32(h, current_.zip64Local ? kMax32 : 0);
  put16(h, static_cast<uint32_t>(name.size()));
  // 20 bytes: a 2-byte id, a 2-byte length and two 8-byte sizes. The length written below leaves
  // out the first four.
  put16(h, current_.zip64Local ? 20 : 0);
  h += name;
  if (current_.zip64Local) {
    // Sizes follow in the data descriptor; these say they will be 8 bytes each.
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, 0);
    put64(h, 0);
  }
  return out(h.data(), h.size());
}

// Deflates what is pending and writes it out.
bool ZipWriter::pump(int flushMode) {
  char buf[64 * 1024];
  int rc = Z_OK;
  // A full output buffer may mean deflate holds more, so it is called again. Z_FINISH goes on
  // until the stream reports its end.
  do {
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = sizeof buf;
    rc = deflate(&z_, flushMode);
    // Z_BUF_ERROR is let through: it just means no progress was possible, as when the previous
    // round filled the buffer exactly.
    if (rc == Z_STREAM_ERROR) return fail(ZipFault::WriteFailed);
    const size_t made = sizeof buf - z_.avail_out;
    if (made) {
      if (!out(buf, made)) return false;
      current_.compressed += made;
    }
  } while (z_.avail_out == 0 || (flushMode == Z_FINISH && rc != Z_STREAM_END));
  return true;
}

bool ZipWriter::write(const char* data, size_t n) {
  if (fault_ != ZipFault::None) return false;
  if (!open_) return fail(ZipFault::Misuse);
  while (n > 0) {
    // Pieces of at most 1 MiB keep the length within zlib's uInt.
    const size_t piece = std::min<size_t>(n, 1u << 20);
    current_.crc = static_cast<uint32_t>(
        crc32(current_.crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(piece)));
    if (current_.stored) {
      if (!out(data, piece)) return false;
      current_.compressed += piece;
    } else {
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      z_.avail_in = static_cast<uInt>(piece);
      if (!pump(Z_NO_FLUSH)) return false;
    }
    current_.size += piece;
    data += piece;
    n -= piece;
  }
  return true;
}

bool ZipWriter::end() {
  if (fault_ != ZipFault::None) return false;
  if (!open_) return fail(ZipFault::Misuse);
  if (deflating_) {
    z_.next_in = nullptr;
    z_.avail_in = 0;
    // The result is held back so that the deflate stream is released on failure too.
    const bool pumped = pump(Z_FINISH);
    deflateEnd(&z_);
    deflating_ = false;
    if (!pumped) return false;
  }
  open_ = false;
  // A size told at begin that turned out past 4 GiB: the local header has no room for it.
  if (!current_.zip64Local && (current_.size >= kMax32 || current_.compressed >= kMax32)) return fail(ZipFault::Misuse);
  std::string d;
  put32(d, 0x08074b50);
  put32(d, current_.crc);
  // The width must match what begin() announced in the local header.
  if (current_.zip64Local) {
    put64(d, current_.compressed);
    put64(d, current_.size);
  } else {
    put32(d, static_cast<uint32_t>(current_.compressed));
    put32(d, static_cast<uint32_t>(current_.size));
  }
  entries_.push_back(current_);
  return out(d.data(), d.size());
}

bool ZipWriter::finish() {
  if (fault_ != ZipFault::None) return false;
  if (open_ || fd_ < 0) return fail(ZipFault::Misuse);
  const uint64_t cdOffset = offset_;
  std::string cd;
  for (const auto& e : entries_) {
    std::string extra;
    // Just the values that overflow their 32-bit field go in, in this fixed order. A small entry
    // starting at 5 GiB carries its offset alone, 8 bytes.
    if (e.size >= kMax32) put64(extra, e.size);
    if (e.compressed >= kMax32) put64(extra, e.compressed);
    if (e.offset >= kMax32) put64(extra, e.offset);
    const bool zip64 = e.zip64Local || !extra.empty();
    put32(cd, 0x02014b50);
    put16(cd, kMadeByUnix | (zip64 ? 45 : 20));
    put16(cd, zip64 ? 45 : 20);
    put16(cd, kFlags);
    put16(cd, e.stored ? 0 : 8);
    put16(cd, dosTime_);
    put16(cd, dosDate_);
    put32(cd, e.crc);
    put32(cd, low32(e.compressed));
    put32(cd, low32(e.size));
    put16(cd, static_cast<uint32_t>(e.name.size()));
    // The 4 added bytes are the extra field's own id and length.
    put16(cd, extra.empty() ? 0 : static_cast<uint32_t>(extra.size() + 4));
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, kUnixFileAttributes);
    put32(cd, low32(e.offset));
    cd += e.name;
    if (!extra.empty()) {
      put16(cd, 0x0001);
      put16(cd, static_cast<uint32_t>(extra.size()));
      cd += extra;
    }
    // The directory is passed on in chunks of about 1 MiB, so a long list of entries does not
    // build up as a second copy in memory.
    if (cd.size() >= kBuffer) {
      if (!out(cd.data(), cd.size())) return false;
      cd.clear();
    }
  }
  if (!out(cd.data(), cd.size())) return false;
  const uint64_t cdSize = offset_ - cdOffset;
  const uint64_t count = entries_.size();
  std::string end;
  if (count >= kMax16 || cdSize >= kMax32 || cdOffset >= kMax32) {
    const uint64_t record = offset_;
    put32(end, 0x06064b50);
    // The bytes that follow this field in the record: two of 2, two of 4 and four of 8 make 44.
    put64(end, 44);
    put16(end, 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cdSize);
    put64(end, cdOffset);
    put32(end, 0x07064b50);
    put32(end, 0);
    // The locator points back to the start of the zip64 record, which is why offset_ was saved
    // before anything was added.
    put64(end, record);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint32_t>(std::min(count, kMax16)));
  put16(end, static_cast<uint32_t>(std::min(count, kMax16)));
  put32(end, low32(cdSize));
  put32(end, low32(cdOffset));
  put16(end, 0);
  if (!out(end.data(), end.size()) || !flush()) return false;
  // Cleared before the close, so the destructor does not close the descriptor again and a second
  // finish() is a Misuse.
  const int fd = fd_;
  fd_ = -1;
  // close() can report a write error that earlier writes did not, so its result counts too.
  if (::close(fd) != 0)
    return fail(errno == ENOSPC || errno == EDQUOT ? ZipFault::DiskFull : ZipFault::WriteFailed, errno);
  return true;
}

}  // namespace zcloud
