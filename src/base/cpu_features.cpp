/*
 * Works out once which kernel tier this machine can run and keeps the answer for the life of the
 * process. The probe climbs from the weakest tier and stops at the first missing CPU feature or
 * unsaved register state, returning the last tier that passed in full. Support queries only
 * compare against that cached result.
 */
#include "base/cpu_features.hpp"

#include <cpuid.h>
#include <unistd.h>

namespace octamotif {

namespace {

// CPUID leaf 1 ECX, leaf 7 (subleaf 0) EBX and ECX bits used by the tiers.
constexpr uint32_t kLeaf1Popcnt = 1u << 23;
constexpr uint32_t kLeaf1Fma = 1u << 12;
constexpr uint32_t kLeaf1Osxsave = 1u << 27;  // XGETBV is usable
constexpr uint32_t kLeaf1Avx = 1u << 28;
constexpr uint32_t kLeaf7Bmi1 = 1u << 3;
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Bmi2 = 1u << 8;
constexpr uint32_t kLeaf7Avx512F = 1u << 16;
constexpr uint32_t kLeaf7Avx512Dq = 1u << 17;
constexpr uint32_t kLeaf7Avx512Bw = 1u << 30;
constexpr uint32_t kLeaf7Avx512Vl = 1u << 31;
constexpr uint32_t kLeaf7EcxVpopcntdq = 1u << 14;
// XCR0 state components the OS saves on a context switch.
constexpr uint64_t kXcr0Ymm = 0x6;   // bits 1, 2: XMM and upper YMM halves
constexpr uint64_t kXcr0Zmm = 0xE6;  // and bits 5, 6, 7: opmask, upper ZMM halves, ZMM16-31

uint64_t read_xcr0() {
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

bool has_all(uint32_t bits, uint32_t wanted) { return (bits & wanted) == wanted; }

IsaTier probe() {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return IsaTier::scalar;
    // OSXSAVE must be confirmed before read_xcr0 runs, because xgetbv raises an invalid-opcode
    // fault without it.
    if (!has_all(ecx, kLeaf1Osxsave | kLeaf1Avx | kLeaf1Popcnt | kLeaf1Fma)) return IsaTier::scalar;
    const uint64_t xcr0 = read_xcr0();
    if ((xcr0 & kXcr0Ymm) != kXcr0Ymm) return IsaTier::scalar;
    // Unlike __get_cpuid, __cpuid_count does not check that the leaf exists.
    if (__get_cpuid_max(0, nullptr) < 7) return IsaTier::scalar;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if (!has_all(ebx, kLeaf7Avx2 | kLeaf7Bmi1 | kLeaf7Bmi2)) return IsaTier::scalar;
    // With XCR0 at 0x7 the masked value is 0x6, not 0xE6, so the tier stays avx2 even on a CPU
    // with AVX-512.
    if ((xcr0 & kXcr0Zmm) != kXcr0Zmm) return IsaTier::avx2;
    if (!has_all(ebx, kLeaf7Avx512F | kLeaf7Avx512Dq | kLeaf7Avx512Bw | kLeaf7Avx512Vl)) return IsaTier::avx2;
    if (!has_all(ecx, kLeaf7EcxVpopcntdq)) return IsaTier::avx512;
    return IsaTier::avx512_popcount;
}

}  // namespace

IsaTier best_tier() {
    static const IsaTier best = probe();
    return best;
}

// Relies on IsaTier's ascending order: when the best is avx512 (2), avx2 (1) passes and
// avx512_popcount (3) does not.
bool tier_supported(IsaTier tier) { return static_cast<uint8_t>(tier) <= static_cast<uint8_t>(best_tier()); }

uint64_t second_level_cache_bytes() {
    static const uint64_t bytes = [] {
        const long reported = sysconf(_SC_LEVEL2_CACHE_SIZE);
        // A -1 from sysconf must not reach the cast, which would turn it into a huge size.
        return reported > 0 ? static_cast<uint64_t>(reported) : uint64_t{0};
    }();
    return bytes;
}

const char* tier_name(IsaTier tier) {
    switch (tier) {
        case IsaTier::scalar: return "scalar";
        case IsaTier::avx2: return "avx2";
        case IsaTier::avx512: return "avx512";
        case IsaTier::avx512_popcount: return "avx512_popcount";
    }
    return "unknown";
}

}  // namespace octamotif
