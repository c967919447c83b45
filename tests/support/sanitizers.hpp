#pragma once
// Whether the tests are built with AddressSanitizer (the debug preset), where
// the program runs many times slower: the workload tests, whose size is not
// what they test, take a smaller one there.

namespace tolvane_test {

#ifdef __SANITIZE_ADDRESS__
inline constexpr bool UNDER_SANITIZERS = true;
#else
inline constexpr bool UNDER_SANITIZERS = false;
#endif

} // namespace tolvane_test
