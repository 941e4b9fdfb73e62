#pragma once
// How the calls of host/ tell a failure. A call that only acts gives an
// errno, 0 for success; a call that gives a value gives a host_result, the
// value and that errno. Both are marked [[nodiscard]]: a failure nobody
// looks at does not compile. The writers hand a save_result to the rest of
// the tool (host/save_result.h).
#include <cerrno>
#include <utility>

template <class T>
struct [[nodiscard]] host_result {
  T value{};      // when there is no error
  int error = 0;  // errno of the failure, 0 for success

  explicit operator bool() const { return error == 0; }
  T& operator*() { return value; }
  const T& operator*() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

template <class T>
host_result<T> host_value(T value) {
  return {std::move(value), 0};
}

// A failure with errno E; one whose errno is unknown is EIO, never success.
template <class T>
host_result<T> host_failure(int e) {
  return {T{}, e != 0 ? e : EIO};
}
