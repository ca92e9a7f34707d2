// Test support: whether this build runs under AddressSanitizer, where jobs that visit all 15^8
// codes (or reserve a fixed address space) are skipped.
#pragma once

namespace octamotif::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace octamotif::test_support
