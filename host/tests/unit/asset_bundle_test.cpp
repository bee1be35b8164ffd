#include "core/asset_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quellin::core::asset_at;
using quellin::core::asset_count;
using quellin::core::asset_slot;
using quellin::core::AssetEntry;
using quellin::core::decompress_asset;
using quellin::core::find_asset;

namespace {

// The assembled content directory that the packer read, and the folder of our
// own files it was assembled from.
const fs::path kContentDir = QUELLIN_CONTENT_DIR;
const fs::path kSourceDir = fs::path(QUELLIN_SOURCE_ROOT) / "src";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A directory as the packer sees it: every regular file except dot files,
// keyed "/" + relative path.
std::map<std::string, fs::path> content_files(const fs::path& dir = kContentDir) {
  std::map<std::string, fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string().front() == '.') {
      if (it->is_directory()) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file()) {
      files["/" + it->path().lexically_relative(dir).generic_string()] = it->path();
    }
  }
  return files;
}

}  // namespace

TEST(AssetBundle, EveryFileOfTheContentDirectoryIsARowWithItsExactBytes) {
  const auto files = content_files();
  ASSERT_EQ(asset_count(), files.size());
  for (std::size_t i = 0; i < asset_count(); ++i) {
    const AssetEntry& entry = asset_at(i);
    SCOPED_TRACE(std::string(entry.key));
    // The row sits exactly where its key hashes to, and lookup returns it.
    EXPECT_EQ(asset_slot(entry.key), i);
    EXPECT_EQ(find_asset(entry.key), &entry);
    const auto file = files.find(std::string(entry.key));
    ASSERT_NE(file, files.end());
    auto body = decompress_asset(entry);
    ASSERT_TRUE(body.ok()) << body.error_message();
    EXPECT_EQ(*body, read_bytes(file->second));
  }
}

TEST(AssetBundle, HoldsExactlyThePdfJsGroupsTheAppServes) {
  // Prefix -> rows. The scripting sandbox and its QuickJS engine, other
  // locales and the viewer package's Angular wrapper must never get in. The
  // brand images are our own files, all of them.
  const std::vector<std::pair<std::string, std::size_t>> groups = {
      {"/web/cmaps/", 169},
      {"/web/images/", 78},
      {"/web/standard_fonts/", 16},
      {"/web/wasm/", 11},
      {"/web/iccs/", 2},
      {"/web/locale/", 2},
      {"/build/", 2},
      {"/brand/", content_files(kSourceDir / "brand").size()},
  };
  for (const auto& [prefix, rows] : groups) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < asset_count(); ++i) {
      found += asset_at(i).key.starts_with(prefix) ? 1 : 0;
    }
    EXPECT_EQ(found, rows) << prefix;
  }
  for (const char* key :
       {"/web/viewer.html", "/web/viewer.mjs", "/web/viewer.css", "/web/quellin.js",
        "/web/quellin.css", "/web/polyfills.js", "/web/quellin.lightdark-fallback.css",
        "/web/viewer.lightdark-fallback.css", "/web/cmaps/LICENSE", "/web/locale/en-US/viewer.ftl",
        "/LICENSE.pdfjs.txt"}) {
    EXPECT_NE(find_asset(key), nullptr) << key;
  }
  for (const char* key :
       {"/build/pdf.sandbox.mjs", "/web/wasm/quickjs-eval.js", "/web/wasm/quickjs-eval.wasm",
        "/web/ng2-customization.css", "/web/postmessage-wrapper.js", "/web/locale/de/viewer.ftl"}) {
    EXPECT_EQ(find_asset(key), nullptr) << key;
  }
}

TEST(AssetBundle, AbsentKeysAreRejectedByTheKeyComparison) {
  ASSERT_GT(asset_count(), 0u);
  std::vector<std::string> absent = {
      "",
      "/",
      "web/viewer.html",  // no leading slash
      "/web/viewer.htm",
      "/web/viewer.html/",
      "/WEB/viewer.html",
      "/web//viewer.html",
      "/web/./viewer.html",
      std::string("/web/viewer.html\0", 17),
      "/index.html",
  };
  for (std::size_t i = 0; i < asset_count(); ++i) {
    absent.push_back(std::string(asset_at(i).key) + "x");
    absent.push_back(std::string(asset_at(i).key.substr(0, asset_at(i).key.size() - 1)));
  }
  std::set<std::string> keys;
  for (std::size_t i = 0; i < asset_count(); ++i) {
    keys.emplace(asset_at(i).key);
  }
  for (const std::string& key : absent) {
    if (keys.count(key) != 0) {
      continue;  // a truncated key that happens to be another row
    }
    SCOPED_TRACE(key);
    // The table has no empty slot, so every absent key collides with a row
    // that holds another key; only the comparison can reject it.
    const std::size_t slot = asset_slot(key);
    ASSERT_LT(slot, asset_count());
    EXPECT_NE(asset_at(slot).key, key);
    EXPECT_EQ(find_asset(key), nullptr);
  }
}

TEST(AssetBundle, DamagedStreamsFailToDecompress) {
  const AssetEntry* page = find_asset("/web/viewer.html");
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->size, 2u);

  const AssetEntry truncated{page->key, page->data, page->size - 1, page->original_size};
  EXPECT_FALSE(decompress_asset(truncated).ok());

  std::string trailing(reinterpret_cast<const char*>(page->data), page->size);
  trailing += '\x01';
  const AssetEntry with_garbage{page->key, reinterpret_cast<const unsigned char*>(trailing.data()),
                                trailing.size(), page->original_size};
  EXPECT_FALSE(decompress_asset(with_garbage).ok());

  const AssetEntry empty{page->key, page->data, 0, page->original_size};
  EXPECT_FALSE(decompress_asset(empty).ok());
}
