// A company's logo (PNG, JPEG or WebP, as the logo upload accepts) as a cairo image, for the
// document PDF. Images over kMaxLogoPixels are not decoded (a small file may unpack to gigabytes).
#pragma once
#include <cairo.h>

#include <cstddef>
#include <string>

namespace zcloud {

inline constexpr size_t kMaxLogoPixels = 16u * 1024 * 1024;

// An image surface the caller destroys, or nullptr when the bytes are not a readable image of
// the type.
cairo_surface_t* decodeLogo(const std::string& bytes, const std::string& contentType);

}  // namespace zcloud
