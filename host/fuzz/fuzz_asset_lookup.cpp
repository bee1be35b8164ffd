// The asset bundle's lookup by key and the app scheme's request path
// handling, against the bundle compiled into this build.
#include <set>
#include <string>

#include "core/app_scheme.h"
#include "core/asset_bundle.h"
#include "core/config.h"
#include "core/percent.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

const std::set<std::string, std::less<>>& all_keys() {
  static const auto keys = [] {
    std::set<std::string, std::less<>> set;
    for (size_t i = 0; i < core::asset_count(); ++i) {
      set.emplace(core::asset_at(i).key);
    }
    return set;
  }();
  return keys;
}

const core::AssetEntry* expected_row(std::string key) {
  if (key.empty() || key == "/") return core::find_asset("/index.html");
  for (const std::string& candidate :
       {key, key + ".html", key + (key.back() == '/' ? "" : "/") + "index.html",
        std::string("/index.html")}) {
    if (all_keys().count(candidate)) return core::find_asset(candidate);
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  FUZZ_CHECK(core::asset_count() == all_keys().size());

  // A key is found exactly when it is one of the bundle's keys, and then the
  // row found is that key's.
  FUZZ_CHECK(core::asset_slot(input) < core::asset_count());
  const core::AssetEntry* entry = core::find_asset(input);
  FUZZ_CHECK((entry != nullptr) == (all_keys().count(input) == 1));
  if (entry) FUZZ_CHECK(entry->key == input);

  // A request for any path is answered from the row its decoded path names
  // (or a fallback row) or refused with 404; the policy header goes with
  // pages only.
  core::Request request;
  request.path = std::string(input);
  const core::Response response = core::serve_app_request(request, core::generated_config());
  std::string_view raw = input.substr(0, std::min(input.find('?'), input.find('#')));
  std::string key = core::percent_decode(raw);
  if (!key.empty() && key.front() != '/') key.insert(key.begin(), '/');
  const core::AssetEntry* row = expected_row(key);
  if (!row) {
    FUZZ_CHECK(response.status == 404);
    return 0;
  }
  FUZZ_CHECK(response.status == 200);
  FUZZ_CHECK(response.body.size() == row->original_size);
  FUZZ_CHECK(response.content_type == core::content_type_for(row->key));
  bool has_policy = false;
  for (const auto& [name, value] : response.headers)
    has_policy |= name == "Content-Security-Policy";
  FUZZ_CHECK(has_policy == (response.content_type == "text/html"));
  return 0;
}
