/*
 * Turns the nucleotides of a set into window codes sorted for the engine, with the sequence number
 * of each code in a parallel array. Each strand is handled sequence by sequence: window_records
 * makes the codes, windows with left-out letters go, then the motif list keeps or drops single
 * windows or the whole sequence. Both strands are gathered in one list before sort_by_code, since
 * the sort is what brings equal codes of different sequences and strands together.
 */
#include "engine/window_codes.hpp"

#include <algorithm>

#include "codes/conversions.hpp"
#include "input/fasta_reader.hpp"

namespace octamotif {

namespace {

// Ascending by code: least-significant-digit radix sort in four byte passes (the same order as
// a comparison sort by by_code; records with equal codes may end in any order).
void sort_by_code(std::vector<WindowRecord>& records) {
    // The radix passes need a second buffer of the full size and a 257-entry table each, which
    // short lists do without.
    if (records.size() < 256) {
        std::sort(records.begin(), records.end(), by_code);
        return;
    }
    std::vector<WindowRecord> buffer(records.size());
    WindowRecord* from = records.data();
    WindowRecord* to = buffer.data();
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        size_t offsets[257] = {};
        // Counting one slot higher lets the running sum turn offsets[b] into the number of records
        // with a smaller byte, which is where bucket b starts: bytes 2, 0, 2 give start 0 for byte
        // 0 and start 1 for byte 2.
        for (size_t i = 0; i < records.size(); ++i) ++offsets[((from[i].code >> shift) & 0xFFu) + 1];
        for (size_t b = 1; b <= 256; ++b) offsets[b] += offsets[b - 1];
        // The forward scan keeps records with equal bytes in their present order; without that, a
        // pass would undo the order made by the lower bytes.
        for (size_t i = 0; i < records.size(); ++i) to[offsets[(from[i].code >> shift) & 0xFFu]++] = from[i];
        std::swap(from, to);
    }
    // four passes: the sorted records are back in `records`
}

}  // namespace

std::vector<WindowRecord> window_records(const uint8_t* nucleotides, int32_t window_count, uint32_t set_index,
                                         bool reverse) {
    std::vector<WindowRecord> records;
    if (window_count <= 0) return records;
    records.reserve(static_cast<size_t>(window_count));
    // Ids start at 1 because 0 marks entries that belong to no sequence, such as the trailing
    // zeros.
    const uint32_t id = set_index + 1;
    for (int32_t i = 0; i < window_count; ++i) {
        const uint8_t* window = nucleotides + i;
        records.push_back({id, reverse ? reverse_complement_window(window) : forward_window_code(window)});
    }
    return records;
}

bool window_matches_any(uint32_t window, const std::vector<uint32_t>& motifs, bool complementary) {
    for (uint32_t motif : motifs)
        if (window_matches_motif(window, motif, complementary)) return true;
    return false;
}

void filter_window_records(std::vector<WindowRecord>& records, const std::vector<uint32_t>& motifs, bool complementary,
                           bool exclude) {
    // An empty motif list matches nothing, so it keeps every record with exclude set and drops
    // every record without it.
    auto rejected = [&](const WindowRecord& r) { return window_matches_any(r.code, motifs, complementary) == exclude; };
    records.erase(std::remove_if(records.begin(), records.end(), rejected), records.end());
}

void append_window_records(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                           bool complementary, const std::vector<uint32_t>& motifs, std::vector<WindowRecord>& records,
                           bool exclude, bool whole_sequences, bool reverse, const std::vector<uint8_t>& left_out) {
    size_t start = 0;
    for (int32_t s = 0; s < count; ++s) {
        const int32_t length = lengths[static_cast<size_t>(s)];
        // A sequence of 10 nucleotides has 3 windows; one shorter than 8 gives zero or less, hence
        // no records.
        auto own = window_records(nucleotides.data() + start, length - 7, static_cast<uint32_t>(s), reverse);
        if (!left_out.empty()) {
            // Windows holding a left-out letter go before any motif test, as masked windows do.
            const std::vector<uint8_t> counted = counted_windows(left_out.data() + start, length);
            // Record i is still the window starting at i here, so the flags line up with it;
            // compacting in place works because kept never runs ahead of i.
            size_t kept = 0;
            for (size_t i = 0; i < own.size(); ++i)
                if (counted[i]) own[kept++] = own[i];
            own.resize(kept);
        }
        // Must come before the continue below, or a dropped sequence would leave all later ones
        // reading from the wrong offset.
        start += static_cast<size_t>(std::max(length, 0));
        if (whole_sequences) {
            bool found = false;
            for (const WindowRecord& r : own)
                if (window_matches_any(r.code, motifs, complementary)) {
                    found = true;
                    break;
                }
            // One matching window decides for all of them: with exclude the sequence is dropped,
            // without it only a sequence with a match stays.
            if (found == exclude) continue;
        } else {
            filter_window_records(own, motifs, complementary, exclude);
        }
        records.insert(records.end(), own.begin(), own.end());
    }
}

void sorted_window_codes(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                         bool complementary, const std::vector<uint32_t>& motifs, bool exclude, bool whole_sequences,
                         std::vector<uint32_t>& codes, std::vector<uint32_t>& sequence_ids,
                         const std::vector<uint8_t>& left_out) {
    std::vector<WindowRecord> records;
    append_window_records(nucleotides, count, lengths, complementary, motifs, records, exclude, whole_sequences, false,
                          left_out);
    if (complementary)
        append_window_records(nucleotides, count, lengths, complementary, motifs, records, exclude, whole_sequences,
                              true, left_out);
    sort_by_code(records);
    // Filling with zeros up front provides the trailing entries; the loop then overwrites only the
    // first records.size() places.
    codes.assign(records.size() + kTrailingZeros, 0);
    sequence_ids.assign(records.size() + kTrailingZeros, 0);
    for (size_t k = 0; k < records.size(); ++k) {
        codes[k] = records[k].code;
        sequence_ids[k] = records[k].sequence_id;
    }
}

}  // namespace octamotif
