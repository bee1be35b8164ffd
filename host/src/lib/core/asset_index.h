#pragma once

// The tables that the asset packer generates (assets_index.cpp in the build
// directory). Only asset_bundle.cpp reads them; everything else goes through
// asset_bundle.h.

#include <cstddef>
#include <cstdint>

#include "core/asset_bundle.h"

namespace quellin::core::generated {

// Seed of the perfect hash (see asset_hash.h).
extern const std::uint64_t kAssetSeed;
// One displacement per bucket.
extern const std::size_t kAssetBucketCount;
extern const std::uint32_t kAssetDisplacements[];
// The rows, each at the slot its key hashes to. kAssetEntries always has at
// least one element so that an empty bundle still compiles; kAssetCount says
// how many are real.
extern const std::size_t kAssetCount;
extern const AssetEntry kAssetEntries[];

}  // namespace quellin::core::generated
