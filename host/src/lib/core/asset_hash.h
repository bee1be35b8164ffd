#pragma once

// The perfect hash of the asset bundle's index. The build-time packer and the
// run-time lookup both include this header, so the two can never disagree on
// where a key lives.
//
// Scheme (hash and displace): one seeded 64-bit hash of the key gives a
// bucket and two slot parameters f1, f2. Each bucket has one displacement d
// from the generated table, read as the pair (d / slots, d % slots); the key's
// slot is (f1 + d0 * f2 + d1) mod slots. The packer picks the seed and the
// displacements so that every key gets its own slot and the table has exactly
// as many slots as keys; a lookup then needs one hash, one index and one key
// comparison, and the comparison is what rejects absent keys.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quellin::core::asset_hash {

// FNV-1a over the key's bytes, started from the seed, then the MurmurHash3
// finaliser so that every output bit depends on every input bit.
constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

struct Parts {
  std::uint64_t bucket;
  std::uint64_t f1;
  std::uint64_t f2;
};

// Splits a hash into its bucket and slot parameters. `slots` and `buckets` are
// at least 1. f2 is never 0, so different first displacements move a key.
constexpr Parts split(std::uint64_t h, std::uint64_t slots, std::uint64_t buckets) {
  const std::uint64_t mixed = h * 0x9e3779b97f4a7c15ull;
  return Parts{(h >> 32) % buckets, (h & 0xffffffffull) % slots,
               slots > 1 ? 1 + (mixed >> 32) % (slots - 1) : 1};
}

constexpr std::uint64_t slot(const Parts& parts, std::uint64_t displacement, std::uint64_t slots) {
  const std::uint64_t d0 = displacement / slots;
  const std::uint64_t d1 = displacement % slots;
  return (parts.f1 + d0 * parts.f2 + d1) % slots;
}

}  // namespace quellin::core::asset_hash
