#pragma once
// Change test of the generated setters: a setter stores and notifies only when the new value is
// not equal to the stored one. Numbers, flags and enumerations compare by value (a NaN never
// equals anything, so it is stored and notified every time), texts by content, value types by
// their own operator==, counted references by identity. A type may specialise ComparePolicy.

namespace Mox {

template <class T>
struct ComparePolicy {
  static bool equal(const T& a, const T& b) { return a == b; }
};

template <class T>
bool valueEquals(const T& a, const T& b) {
  return ComparePolicy<T>::equal(a, b);
}

}  // namespace Mox
