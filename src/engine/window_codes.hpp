// Window codes of a sequence set: one motif code per run of 8 nucleotides, forward and
// optionally reverse strand, filtered by a motif list, sorted by code. sorted_window_codes makes
// the records of a large set on worker_count() workers, in the order one thread makes them; the
// rest runs on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

// One window record: 1-based number of the sequence it was read from, and its window code.
struct WindowRecord {
    uint32_t sequence_id;
    uint32_t code;
};

inline constexpr uint32_t kTrailingZeros = 7;  // zero entries after the sorted codes

// Forward window code of the 8 nucleotide numbers at `n`: first nucleotide in the top 4 bits.
inline uint32_t forward_window_code(const uint8_t* n) {
    uint32_t code = 0;
    for (uint32_t k = 0; k < 8; ++k) code += (1u << n[k]) << (28 - 4 * k);
    return code;
}

// Reverse-strand code of the same window, built directly: reversed order, then A<->T, G<->C.
inline uint32_t reverse_complement_window(const uint8_t* n) {
    uint32_t e = 0;
    for (uint32_t k = 0; k < 8; ++k) e += (1u << n[k]) << (4 * k);
    return ((e >> 1) & 0x55555555u) | ((e << 1) & 0xAAAAAAAAu);
}

// Records {s + 1, code of window i} for i = 0 .. window_count - 1; empty when window_count <= 0.
std::vector<WindowRecord> window_records(const uint8_t* nucleotides, int32_t window_count, uint32_t set_index,
                                         bool reverse);

// Whether a window code matches one motif of the list (forward, or reverse with both strands).
bool window_matches_any(uint32_t window, const std::vector<uint32_t>& motifs, bool complementary);

// Keeps a record exactly when its match result differs from `exclude`; order is kept.
void filter_window_records(std::vector<WindowRecord>& records, const std::vector<uint32_t>& motifs, bool complementary,
                           bool exclude);

// Appends the kept records of one strand of all sequences, in set order. Windows holding a
// letter flagged in left_out (the set's flags, or empty) are not made, as if masked.
void append_window_records(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                           bool complementary, const std::vector<uint32_t>& motifs, std::vector<WindowRecord>& records,
                           bool exclude, bool whole_sequences, bool reverse, const std::vector<uint8_t>& left_out = {});

// Sorted window codes and their sequence ids, each followed by 7 zeros (replacing both arrays).
void sorted_window_codes(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                         bool complementary, const std::vector<uint32_t>& motifs, bool exclude, bool whole_sequences,
                         std::vector<uint32_t>& codes, std::vector<uint32_t>& sequence_ids,
                         const std::vector<uint8_t>& left_out = {});

inline bool by_code(const WindowRecord& a, const WindowRecord& b) { return a.code < b.code; }

}  // namespace octamotif
