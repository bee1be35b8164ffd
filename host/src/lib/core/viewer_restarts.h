#pragma once

namespace quellin::core {

// Whether the viewer is loaded again after its web process ended. A process
// that ends while the page loads, again and again (a web view that cannot
// start on this machine), would otherwise be restarted without end: a window
// that never shows anything, and a core kept busy. A process lost after the
// page had loaded is restarted as before; the page itself keeps a document
// that ends it from being opened again (web/quellin/recovery.js).
class ViewerRestarts {
 public:
  // Restarts in a row, each ended before the page finished loading, after
  // which the host gives up.
  static constexpr int kLimit = 3;

  // The page finished loading.
  void page_loaded() { ended_since_load_ = 0; }

  // The web process ended. True: load the viewer again; false: stop.
  bool ended() { return ++ended_since_load_ <= kLimit; }

 private:
  int ended_since_load_ = 0;
};

}  // namespace quellin::core
