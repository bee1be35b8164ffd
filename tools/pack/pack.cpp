// quellin-pack: packs the content directory into the asset bundle that is
// compiled into the executable.
//
//   quellin-pack <content_dir> <gen_dir>
//
// writes into gen_dir:
//   assets_data.bin   every file as one standalone Brotli stream, back to back
//   assets_data.S     embeds assets_data.bin with .incbin (no giant C arrays,
//                     so the compiler never parses megabytes of literals)
//   assets_index.cpp  the perfect-hash tables and the rows (key, offset, size, original size)
//   pack-cache-*/     compressed files of the previous run, keyed by content,
//                     so that changing one page file does not recompress all
//
// Each key is "/" followed by the file's path relative to the content
// directory, with "/" separators. The output depends only on the directory's
// contents: files are taken in byte order of their keys, the Brotli encoder is
// deterministic and the hash seed is searched from a fixed start.

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../host/src/lib/core/asset_hash.h"

namespace fs = std::filesystem;
namespace ah = quellin::core::asset_hash;

namespace {

struct File {
  std::string key;
  fs::path path;
  std::string compressed;
  std::size_t original_size = 0;
  std::string cache_name;
  std::string error;
};

// Keys per bucket on average; with a table exactly as large as the key set,
// about five keys per bucket still places every bucket quickly.
constexpr std::size_t kKeysPerBucket = 5;

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_text(std::string_view key) {
  for (std::string_view ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".ftl", ".txt"}) {
    if (ends_with(key, ext)) {
      return true;
    }
  }
  return key.find("LICENSE") != std::string_view::npos;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

bool write_file(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

// The cache folder's name carries the encoder parameters, so entries made
// with other parameters are never used.
constexpr std::string_view kCacheDir = "pack-cache-q11-w24";

// The cache name of a file's compressed form. The cache also keeps the
// original bytes and compares them before using an entry, so a collision of
// this hash can only cost a recompression, never a wrong row.
std::string cache_name(std::string_view key, std::string_view input) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%016llx-%zx-%c",
                static_cast<unsigned long long>(ah::hash(input, 0x51)), input.size(),
                is_text(key) ? 't' : 'g');
  return buf;
}

void compress(File& file, const fs::path& cache, unsigned worker) {
  std::string input;
  if (!read_file(file.path, input)) {
    file.error = "cannot read " + file.path.string();
    return;
  }
  file.original_size = input.size();
  file.cache_name = cache_name(file.key, input);
  const fs::path cached_source = cache / (file.cache_name + ".src");
  const fs::path cached_brotli = cache / (file.cache_name + ".br");
  std::string previous;
  if (read_file(cached_source, previous) && previous == input &&
      read_file(cached_brotli, file.compressed) && !file.compressed.empty()) {
    return;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) {
    size = input.size() + 1024;
  }
  file.compressed.resize(size);
  const BrotliEncoderMode mode = is_text(file.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(file.compressed.data()))) {
    file.error = "Brotli failed on " + file.path.string();
    return;
  }
  file.compressed.resize(size);
  // Both cache files are replaced by rename, so a reader (another worker
  // packing a file with the same bytes, or an interrupted run) never sees a
  // partly written entry.
  const auto replace = [&](const fs::path& path, std::string_view data) {
    const fs::path tmp = path.string() + ".tmp-" + std::to_string(worker);
    std::error_code ec;
    if (!write_file(tmp, data)) {
      fs::remove(tmp, ec);
      return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
  };
  if (replace(cached_brotli, file.compressed)) {
    replace(cached_source, input);
  }
}

// Drops cache entries that this run did not use, so the cache holds exactly
// one copy of the current content.
void prune_cache(const fs::path& cache, const std::vector<File>& files) {
  std::vector<std::string> keep;
  for (const File& f : files) {
    keep.push_back(f.cache_name);
  }
  std::sort(keep.begin(), keep.end());
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(cache, ec)) {
    if (!std::binary_search(keep.begin(), keep.end(), entry.path().stem().string())) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& path : stale) {
    fs::remove(path, ec);
  }
}

// Compresses on every core; quality 11 dominates the build time of the packer.
void compress_all(std::vector<File>& files, const fs::path& cache) {
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) {
    threads.emplace_back([&, i] {
      for (std::size_t at = next++; at < files.size(); at = next++) {
        compress(files[at], cache, i);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> slot_of_file;  // file index -> slot
};

// Hash and displace: buckets are placed largest first, each with the first
// displacement that moves all its keys into free slots. If a bucket cannot be
// placed (or two keys share a full hash), the next seed is tried.
bool build_for_seed(const std::vector<File>& files, std::uint64_t seed, std::size_t buckets,
                    PerfectHash& out) {
  const std::uint64_t slots = files.size();
  std::vector<ah::Parts> parts(files.size());
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < files.size(); ++i) {
    parts[i] = ah::split(ah::hash(files[i].key, seed), slots, buckets);
    members[parts[i].bucket].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) {
    order[b] = b;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].size() > members[b].size();
  });

  std::vector<bool> taken(slots, false);
  out.seed = seed;
  out.displacements.assign(buckets, 0);
  out.slot_of_file.assign(files.size(), 0);
  std::vector<std::uint64_t> trial;
  for (std::size_t bucket : order) {
    const auto& keys = members[bucket];
    if (keys.empty()) {
      break;  // sorted by size: the rest are empty too
    }
    bool placed = false;
    for (std::uint64_t d = 0; d < slots * slots && !placed; ++d) {
      trial.clear();
      bool fits = true;
      for (std::size_t i : keys) {
        const std::uint64_t s = ah::slot(parts[i], d, slots);
        if (taken[s] || std::find(trial.begin(), trial.end(), s) != trial.end()) {
          fits = false;
          break;
        }
        trial.push_back(s);
      }
      if (fits) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
          taken[trial[k]] = true;
          out.slot_of_file[keys[k]] = trial[k];
        }
        out.displacements[bucket] = static_cast<std::uint32_t>(d);
        placed = true;
      }
    }
    if (!placed) {
      return false;
    }
  }
  return true;
}

bool build_perfect_hash(const std::vector<File>& files, std::size_t buckets, PerfectHash& out) {
  if (files.empty()) {
    out.displacements.assign(buckets, 0);
    return true;
  }
  for (std::uint64_t seed = 0; seed < 100000; ++seed) {
    if (build_for_seed(files, seed, buckets, out)) {
      return true;
    }
  }
  return false;
}

// A C++ string literal for arbitrary bytes. Octal escapes stop after three
// digits, so a following digit can never extend them.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A string for the assembler's .incbin, which takes C-style escapes.
std::string asm_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::string index_source(const std::vector<File>& files, const PerfectHash& ph,
                         const std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> file_at_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    file_at_slot[ph.slot_of_file[i]] = i;
  }
  std::ostringstream src;
  src << "// Generated by quellin-pack from the content directory. Do not edit.\n"
      << "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n"
      << "#include \"core/asset_index.h\"\n\n"
      << "extern \"C\" const unsigned char quellin_assets_blob[];\n\n"
      << "namespace quellin::core::generated {\n\n"
      << "using namespace std::string_view_literals;\n\n"
      << "extern const std::uint64_t kAssetSeed = " << ph.seed << "ull;\n"
      << "extern const std::size_t kAssetBucketCount = " << ph.displacements.size() << ";\n"
      << "extern const std::uint32_t kAssetDisplacements[] = {";
  for (std::size_t b = 0; b < ph.displacements.size(); ++b) {
    src << (b % 12 == 0 ? "\n    " : " ") << ph.displacements[b] << "u,";
  }
  src << "\n};\n\n"
      << "extern const std::size_t kAssetCount = " << files.size() << ";\n"
      << "extern const AssetEntry kAssetEntries[] = {\n";
  for (std::size_t s = 0; s < files.size(); ++s) {
    const File& f = files[file_at_slot[s]];
    src << "    {" << cpp_literal(f.key) << "sv, quellin_assets_blob + " << offsets[file_at_slot[s]]
        << ", " << f.compressed.size() << ", " << f.original_size << "},\n";
  }
  if (files.empty()) {
    src << "    {\"\"sv, quellin_assets_blob, 0, 0},\n";
  }
  src << "};\n\n}  // namespace quellin::core::generated\n";
  return src.str();
}

std::string data_assembly(const fs::path& bin) {
  std::ostringstream s;
  s << "/* Generated by quellin-pack. Do not edit. */\n"
    << "  .section .rodata\n"
    << "  .global quellin_assets_blob\n"
    << "  .type quellin_assets_blob, @object\n"
    << "  .balign 16\n"
    << "quellin_assets_blob:\n"
    << "  .incbin " << asm_literal(bin.string()) << "\n"
    << "  .byte 0 /* keeps the symbol valid when the bundle is empty */\n"
    << "  .size quellin_assets_blob, . - quellin_assets_blob\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quellin-pack <content_dir> <gen_dir>\n";
    return 2;
  }
  std::error_code ec;
  const fs::path content = fs::canonical(argv[1], ec);
  if (ec || !fs::is_directory(content)) {
    std::cerr << "quellin-pack: not a directory: " << argv[1] << "\n";
    return 1;
  }
  const fs::path gen = fs::absolute(argv[2]);
  fs::create_directories(gen, ec);

  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(content, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Dot files are version-control and editor artefacts, never content.
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!it->is_regular_file()) {
      continue;
    }
    File file;
    file.key = "/" + it->path().lexically_relative(content).generic_string();
    file.path = it->path();
    files.push_back(std::move(file));
  }
  if (ec) {
    std::cerr << "quellin-pack: cannot list " << content << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  const fs::path cache = gen / kCacheDir;
  fs::create_directories(cache, ec);
  compress_all(files, cache);
  for (const File& f : files) {
    if (!f.error.empty()) {
      std::cerr << "quellin-pack: " << f.error << "\n";
      return 1;
    }
  }

  prune_cache(cache, files);

  const std::size_t buckets =
      std::max<std::size_t>(1, (files.size() + kKeysPerBucket - 1) / kKeysPerBucket);
  PerfectHash ph;
  if (!build_perfect_hash(files, buckets, ph)) {
    std::cerr << "quellin-pack: no perfect hash found (duplicate keys?)\n";
    return 1;
  }

  std::string blob;
  std::vector<std::size_t> offsets(files.size());
  std::size_t original = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    offsets[i] = blob.size();
    blob += files[i].compressed;
    original += files[i].original_size;
  }

  const fs::path bin = gen / "assets_data.bin";
  if (!write_file(bin, blob) ||
      !write_file(gen / "assets_index.cpp", index_source(files, ph, offsets)) ||
      !write_file(gen / "assets_data.S", data_assembly(bin))) {
    std::cerr << "quellin-pack: cannot write into " << gen << "\n";
    return 1;
  }
  std::cout << "quellin-pack: " << files.size() << " files, " << original << " bytes -> "
            << blob.size() << " bytes compressed; " << buckets << " buckets, seed " << ph.seed
            << "\n";
  return 0;
}
