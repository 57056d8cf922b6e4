// Leak checking of the AddressSanitizer build paused while an object of
// LeakCheckPause lives (when asked): a run cut short ends the program where
// it stands, so what it holds then is no leak of its own. Nothing in other
// builds.
#ifndef WINSIM_CORE_LEAK_CHECK_H
#define WINSIM_CORE_LEAK_CHECK_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace winsim {

class LeakCheckPause {
 public:
  explicit LeakCheckPause(bool pause) : paused_(pause) {
#if defined(__SANITIZE_ADDRESS__)
    if (paused_) __lsan_disable();
#endif
  }
  ~LeakCheckPause() {
#if defined(__SANITIZE_ADDRESS__)
    if (paused_) __lsan_enable();
#endif
  }
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;

 private:
  bool paused_;
};

}  // namespace winsim

#endif  // WINSIM_CORE_LEAK_CHECK_H
