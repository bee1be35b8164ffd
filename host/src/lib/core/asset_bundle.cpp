#include "core/asset_bundle.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

#include "core/asset_hash.h"
#include "core/asset_index.h"

namespace quellin::core {

namespace gen = generated;

std::size_t asset_slot(std::string_view key) {
  if (gen::kAssetCount == 0) {
    return 0;
  }
  const auto parts = asset_hash::split(asset_hash::hash(key, gen::kAssetSeed), gen::kAssetCount,
                                       gen::kAssetBucketCount);
  return asset_hash::slot(parts, gen::kAssetDisplacements[parts.bucket], gen::kAssetCount);
}

const AssetEntry* find_asset(std::string_view key) {
  if (gen::kAssetCount == 0) {
    return nullptr;
  }
  // Every slot holds a row, so an absent key always lands on some other
  // key's row; the comparison is what tells them apart.
  const AssetEntry& entry = gen::kAssetEntries[asset_slot(key)];
  return entry.key == key ? &entry : nullptr;
}

std::size_t asset_count() { return gen::kAssetCount; }

const AssetEntry& asset_at(std::size_t index) { return gen::kAssetEntries[index]; }

Result<std::string> decompress_asset(const AssetEntry& entry) {
  using DecoderPtr = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                     &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return Result<std::string>::error("out of memory for the Brotli decoder");
  }
  // The packer records each file's size, so the body is allocated once, with
  // one spare byte: a stream that would write more than the recorded size is
  // as much a build defect as a truncated one.
  std::string out(entry.original_size + 1, '\0');
  std::size_t available_in = entry.size;
  const std::uint8_t* next_in = entry.data;
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  const std::size_t written = out.size() - available_out;
  // Stray bytes after the stream count as damage too.
  if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 &&
      written == entry.original_size) {
    out.resize(written);
    return out;
  }
  return Result<std::string>::error("asset " + std::string(entry.key) + " does not decompress");
}

}  // namespace quellin::core
