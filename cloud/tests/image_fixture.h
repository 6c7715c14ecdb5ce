// Real pictures for the tests, made by the same libraries that read them: a 40 by 20 image as
// PNG, JPEG or WebP ("image/png", "image/jpeg", "image/webp"), and padded to a size (every
// decoder stops at its format's end, so the padding keeps it a picture).
#pragma once
#include <cairo.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>
#include <webp/encode.h>

namespace zcloud::testing {

// A small picture in each format the logo upload takes: a red square with a darker band.
inline std::string logoBytes(const std::string& type) {
  const int w = 40, h = 20;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int i = 0; i < w * h; ++i) {
    rgb[i * 3] = 200;
    rgb[i * 3 + 1] = i / w < 10 ? 30 : 90;
    rgb[i * 3 + 2] = 30;
  }
  if (type == "image/webp") {
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 90, &out);
    std::string bytes(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return bytes;
  }
  if (type == "image/jpeg") {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long n = 0;
    jpeg_mem_dest(&c, &out, &n);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = rgb.data() + c.next_scanline * w * 3;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), n);
    free(out);
    return bytes;
  }
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(img);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      img,
      [](void* to, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(img);
  return bytes;
}

inline std::string paddedPicture(const std::string& type, size_t size) {
  std::string bytes = logoBytes(type);
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace zcloud::testing
