// Test support: whether this build runs under AddressSanitizer, where jobs that visit all 15^8
// codes (or reserve a fixed address space) are skipped, or under ThreadSanitizer.
#pragma once

namespace octamotif::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Whether this build runs under ThreadSanitizer, where the threaded tests keep to the cases that
// exercise the workers.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
#else
inline constexpr bool kThreadSanitized = false;
#endif

}  // namespace octamotif::test_support
