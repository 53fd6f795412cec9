#pragma once
// A record created once during set-up and read without a lock afterwards. Reading it before
// set-up is a programming error and ends the process with the record's stop text.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fq {

[[noreturn]] inline void stop_program(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

template <class T>
class ProcessRecord {
 public:
  explicit constexpr ProcessRecord(const char* stop_text) : stop_text_(stop_text) {}
  ProcessRecord(const ProcessRecord&) = delete;
  ProcessRecord& operator=(const ProcessRecord&) = delete;
  ~ProcessRecord() { delete ptr_.load(); }

  // A second creation keeps the first record and discards the new one.
  bool init(std::unique_ptr<T> value) {
    T* expected = nullptr;
    if (ptr_.compare_exchange_strong(expected, value.get(), std::memory_order_acq_rel)) {
      value.release();
      return true;
    }
    return false;
  }

  T& get() const {
    T* p = ptr_.load(std::memory_order_acquire);
    if (p == nullptr) stop_program(stop_text_);
    return *p;
  }

  bool ready() const { return ptr_.load(std::memory_order_acquire) != nullptr; }

  // Tests run set-up many times in one process; the program never calls this.
  void reset_for_testing() { delete ptr_.exchange(nullptr); }

 private:
  const char* stop_text_;
  std::atomic<T*> ptr_{nullptr};
};

}  // namespace fq
