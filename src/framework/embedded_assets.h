// The page's files compiled into the program, Brotli-compressed, as the build's generator
// (tools/embed_assets) writes them: read-only data, nothing unpacked at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zuv::framework {

struct AssetFile {
  std::string_view key;       // "/index.html", "/assets/index-Cdi0y3fZ.js"
  std::string_view mime;      // from the file's extension at build time
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
  std::string_view script_hash;  // "'sha256-...'" for script files, else empty
};

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> script_hashes;
  std::span<const std::string_view> style_hashes;
};

struct EmbeddedAssets {
  std::span<const AssetFile> files;
  // Open-addressing index over the keys: slot -> file index, -1 empty; size a power of two.
  std::span<const std::int32_t> key_slots;
  std::span<const std::string_view> global_script_hashes;  // one per script file
  std::span<const PageHashes> pages;

  // Exact key, constant time.
  const AssetFile* find(std::string_view key) const;
  const PageHashes* page(std::string_view key) const;
};

// FNV-1a over the key bytes; the generator and find() must agree on it.
constexpr std::uint32_t asset_key_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

inline const AssetFile* EmbeddedAssets::find(std::string_view key) const {
  if (key_slots.empty()) return nullptr;
  const std::size_t mask = key_slots.size() - 1;
  for (std::size_t i = asset_key_hash(key) & mask, n = 0; n < key_slots.size(); i = (i + 1) & mask, ++n) {
    const std::int32_t at = key_slots[i];
    if (at < 0) return nullptr;
    if (files[static_cast<std::size_t>(at)].key == key) return &files[static_cast<std::size_t>(at)];
  }
  return nullptr;
}

inline const PageHashes* EmbeddedAssets::page(std::string_view key) const {
  for (const PageHashes& p : pages) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The program's own table (generated from the page build).
const EmbeddedAssets& embedded_assets();

}  // namespace zuv::framework
