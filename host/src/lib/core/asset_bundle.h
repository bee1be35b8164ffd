#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quellin::core {

// One row of the asset bundle compiled into the executable: the file's key
// ("/web/viewer.html") and its bytes as one standalone Brotli stream.
struct AssetEntry {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;  // bytes after decompression
};

// Perfect-hash lookup: one hash, one index, one key comparison.
const AssetEntry* find_asset(std::string_view key);
std::size_t asset_count();
const AssetEntry& asset_at(std::size_t index);

// The row index a key hashes to, whether or not the key is in the bundle;
// find_asset() compares that row's key. Exposed so tests can show that an
// absent key meeting an occupied row is still rejected.
std::size_t asset_slot(std::string_view key);

// Decompresses a row completely (done afresh for every request).
Result<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace quellin::core
