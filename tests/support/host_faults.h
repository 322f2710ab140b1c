// Host calls of the POSIX machine replaced for a test: an entry of the host
// call table swapped for a call of the test's own, or watched (counted, and
// failing as often as asked with an errno), the real call put back after.
#pragma once

#include <cerrno>
#include <type_traits>

#include "platform/posix/host_calls.h"

namespace tamrix::test {

// The entry holds the replacement while this lives.
template <typename Call>
class SwappedHostCall {
 public:
  SwappedHostCall(Call& entry, Call replacement) : entry_(entry), saved_(entry) {
    entry_ = replacement;
  }
  ~SwappedHostCall() { entry_ = saved_; }
  SwappedHostCall(const SwappedHostCall&) = delete;
  SwappedHostCall& operator=(const SwappedHostCall&) = delete;

 private:
  Call& entry_;
  Call saved_;
};

// Counts the calls of one entry (a member of HostCalls) and fails the next
// ones with an errno, as the host would report it; the others go to the call
// that the entry held before. One probe of an entry at a time.
template <auto Entry>
class HostCallProbe;

template <typename Result, typename... Arguments,
          Result (*platform::posix::HostCalls::*Entry)(Arguments...)>
class HostCallProbe<Entry> {
 public:
  HostCallProbe() : saved_(platform::posix::hosts().*Entry) {
    state() = {saved_, 0, 0, 0};
    platform::posix::hosts().*Entry = call;
  }
  ~HostCallProbe() { platform::posix::hosts().*Entry = saved_; }
  HostCallProbe(const HostCallProbe&) = delete;
  HostCallProbe& operator=(const HostCallProbe&) = delete;

  // The next calls (as many as given) fail with the errno.
  void fail_next(int host_error, int times = 1) {
    state().failures = times;
    state().host_error = host_error;
  }
  // Calls made since the probe was set, failed ones included.
  int calls() const { return state().calls; }

 private:
  struct State {
    Result (*real)(Arguments...);
    int calls;
    int failures;
    int host_error;
  };
  static State& state() {
    static State kept{};
    return kept;
  }
  static Result call(Arguments... arguments) {
    State& kept = state();
    ++kept.calls;
    if (kept.failures == 0) return kept.real(arguments...);
    --kept.failures;
    errno = kept.host_error;
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return static_cast<Result>(-1);
    }
  }

  Result (*saved_)(Arguments...);
};

}  // namespace tamrix::test
