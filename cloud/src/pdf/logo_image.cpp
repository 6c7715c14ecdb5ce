/*
 * Turns the bytes of a logo into a cairo image surface, with one decoder for each accepted content
 * type. Each decoder reads the dimensions from the image's header and checks them with sizeAllowed
 * before it unpacks any pixels. PNG is left to cairo, while JPEG and WebP are decoded straight
 * into a new surface's memory. A failure releases what was made and answers nullptr.
 */
#include "pdf/logo_image.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstring>

#include <jpeglib.h>
#include <webp/decode.h>

namespace zcloud {

namespace {

// Feeds cairo from memory. It refers to the string without copying it, so the string must outlive
// the reader. Cairo needs exactly the length it asks for, so a short rest is an error.
struct PngReader {
  const std::string& bytes;
  size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

bool sizeAllowed(size_t w, size_t h);

// The width and height of the header chunk (IHDR, right after the signature), read before the
// decoder unpacks anything.
cairo_surface_t* fromPng(const std::string& bytes) {
  // Eight bytes of signature, four of chunk length and four of chunk type put the width at 16 and
  // the height at 20, so 24 bytes are needed.
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return nullptr;
  auto be32 = [&](size_t at) {
    size_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
  };
  if (!sizeAllowed(be32(16), be32(20))) return nullptr;
  PngReader rd{bytes};
  cairo_surface_t* img = cairo_image_surface_create_from_png_stream(&PngReader::read, &rd);
  if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) return img;
  cairo_surface_destroy(img);
  return nullptr;
}

// Dividing avoids a product that could overflow, and the zero tests come first to protect the
// division. 4096 x 4096 just passes; 4097 x 4096 does not.
bool sizeAllowed(size_t w, size_t h) { return w > 0 && h > 0 && w <= kMaxLogoPixels / h; }

// libjpeg reports a fatal error through error_exit, which must not return: back to the decoder.
struct JpegError {
  // Must stay the first member: jpegFailed turns the pointer to it back into a JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

void jpegFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->back, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Only plain C objects live here: longjmp skips destructors.
cairo_surface_t* fromJpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFailed;
  err.mgr.emit_message = jpegQuiet;
  // Volatile because it changes after setjmp and is read again after a longjmp, when an ordinary
  // local would be indeterminate.
  cairo_surface_t* volatile img = nullptr;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    if (img) cairo_surface_destroy(img);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg does not convert CMYK or YCCK to RGB, so these are turned away before decompression
  // starts.
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height) || cinfo.jpeg_color_space == JCS_CMYK ||
      cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Cairo's RGB24 is one 32-bit word a pixel, blue first in memory on this machine's byte order.
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cinfo.output_width),
                                   static_cast<int>(cinfo.output_height));
  // Joins the libjpeg error path, which releases both the decoder and the surface.
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) longjmp(err.back, 1);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Rows are found by stride, since cairo may pad them beyond four bytes a pixel.
    JSAMPROW row = data + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(stride);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  cairo_surface_mark_dirty(img);
  return img;
}

cairo_surface_t* fromWebp(const std::string& bytes) {
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  int w = 0, h = 0;
  if (!WebPGetInfo(in, bytes.size(), &w, &h) || !sizeAllowed(static_cast<size_t>(w), static_cast<size_t>(h)))
    return nullptr;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return nullptr;
  }
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  cairo_surface_flush(img);
  if (!WebPDecodeBGRAInto(in, bytes.size(), data, static_cast<size_t>(stride) * static_cast<size_t>(h), stride)) {
    cairo_surface_destroy(img);
    return nullptr;
  }
  // Cairo's ARGB32 holds colours multiplied by their alpha.
  for (int y = 0; y < h; ++y) {
    unsigned char* p = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < w; ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
  }
  cairo_surface_mark_dirty(img);
  return img;
}

}  // namespace

cairo_surface_t* decodeLogo(const std::string& bytes, const std::string& contentType) {
  if (contentType == "image/png") return fromPng(bytes);
  if (contentType == "image/jpeg") return fromJpeg(bytes);
  if (contentType == "image/webp") return fromWebp(bytes);
  return nullptr;
}

}  // namespace zcloud
