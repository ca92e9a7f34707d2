#include "engine/window_codes.hpp"

#include <algorithm>
#include <array>

#include "base/run_parallel.hpp"
#include "codes/conversions.hpp"
#include "input/fasta_reader.hpp"

namespace octamotif {

namespace {

constexpr size_t kParallelSortFrom = size_t{1} << 20;  // records from which the workers share the sort
constexpr uint32_t kSortChunksPerWorker = 4;

// Ascending by code: least-significant-digit radix sort in four byte passes (the same order as
// a comparison sort by by_code; records with equal codes may end in any order). Every pass is
// stable, also when the workers share it: each takes a fixed chunk of the records, counts its
// bytes, and places its records after those of the chunks before it.
void sort_by_code(std::vector<WindowRecord>& records) {
    if (records.size() < 256) {
        std::sort(records.begin(), records.end(), by_code);
        return;
    }
    std::vector<WindowRecord> buffer(records.size());
    WindowRecord* from = records.data();
    WindowRecord* to = buffer.data();
    const uint32_t workers = records.size() < kParallelSortFrom ? 1 : worker_count();
    const uint32_t chunks = workers == 1 ? 1 : workers * kSortChunksPerWorker;
    const size_t chunk = (records.size() + chunks - 1) / chunks;
    std::vector<std::array<size_t, 256>> offsets(chunks);
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const auto byte_of = [shift](const WindowRecord& r) { return (r.code >> shift) & 0xFFu; };
        parallel_for(chunks, workers, 1, [&](uint32_t c, uint32_t, uint32_t) {
            std::array<size_t, 256>& counts = offsets[c];
            counts.fill(0);
            const size_t end = std::min(records.size(), (c + size_t{1}) * chunk);
            for (size_t i = c * chunk; i < end; ++i) ++counts[byte_of(from[i])];
        });
        // Each chunk's first slot for a byte: after every record of a lower byte, and after the
        // records of that byte in the chunks before it.
        size_t next = 0;
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t c = 0; c < chunks; ++c) {
                const size_t n = offsets[c][b];
                offsets[c][b] = next;
                next += n;
            }
        parallel_for(chunks, workers, 1, [&](uint32_t c, uint32_t, uint32_t) {
            std::array<size_t, 256>& slot = offsets[c];
            const size_t end = std::min(records.size(), (c + size_t{1}) * chunk);
            for (size_t i = c * chunk; i < end; ++i) to[slot[byte_of(from[i])]++] = from[i];
        });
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

namespace {

// append_window_records for the sequences [first, last) of the set, whose letters begin at
// `start` (the sum of the lengths before `first`).
void append_records_of(const std::vector<uint8_t>& nucleotides, int32_t first, int32_t last, size_t start,
                       const std::vector<int32_t>& lengths, bool complementary, const std::vector<uint32_t>& motifs,
                       std::vector<WindowRecord>& records, bool exclude, bool whole_sequences, bool reverse,
                       const std::vector<uint8_t>& left_out) {
    for (int32_t s = first; s < last; ++s) {
        const int32_t length = lengths[static_cast<size_t>(s)];
        auto own = window_records(nucleotides.data() + start, length - 7, static_cast<uint32_t>(s), reverse);
        if (!left_out.empty()) {
            // Windows holding a left-out letter go before any motif test, as masked windows do.
            const std::vector<uint8_t> counted = counted_windows(left_out.data() + start, length);
            size_t kept = 0;
            for (size_t i = 0; i < own.size(); ++i)
                if (counted[i]) own[kept++] = own[i];
            own.resize(kept);
        }
        start += static_cast<size_t>(std::max(length, 0));
        if (whole_sequences) {
            bool found = false;
            for (const WindowRecord& r : own)
                if (window_matches_any(r.code, motifs, complementary)) {
                    found = true;
                    break;
                }
            if (found == exclude) continue;
        } else {
            filter_window_records(own, motifs, complementary, exclude);
        }
        records.insert(records.end(), own.begin(), own.end());
    }
}

constexpr size_t kParallelRecordsFrom = size_t{1} << 20;  // letters from which the records are made by workers
constexpr uint32_t kRecordChunksPerWorker = 16;

// The records of both strands in the order append_window_records gives them (every forward
// record, in set order, then every reverse one), made by the workers in chunks of sequences
// whose records are joined in order.
std::vector<WindowRecord> records_of_set(const std::vector<uint8_t>& nucleotides, int32_t count,
                                         const std::vector<int32_t>& lengths, bool complementary,
                                         const std::vector<uint32_t>& motifs, bool exclude, bool whole_sequences,
                                         const std::vector<uint8_t>& left_out) {
    std::vector<WindowRecord> records;
    // A set of one long sequence is made by one thread: its chunks would be a single one.
    const uint32_t workers = count <= 0 ? 1 : std::min(worker_count(), static_cast<uint32_t>(count));
    if (workers == 1 || nucleotides.size() < kParallelRecordsFrom) {
        append_window_records(nucleotides, count, lengths, complementary, motifs, records, exclude, whole_sequences,
                              false, left_out);
        if (complementary)
            append_window_records(nucleotides, count, lengths, complementary, motifs, records, exclude, whole_sequences,
                                  true, left_out);
        return records;
    }
    const auto sequences = static_cast<uint32_t>(count);
    std::vector<size_t> starts(sequences + 1, 0);
    for (uint32_t s = 0; s < sequences; ++s) starts[s + 1] = starts[s] + static_cast<size_t>(std::max(lengths[s], 0));
    const uint32_t chunk = std::max<uint32_t>(1, sequences / (workers * kRecordChunksPerWorker));
    const uint32_t chunks = (sequences + chunk - 1) / chunk;
    std::vector<std::vector<WindowRecord>> forward(chunks), reverse(complementary ? chunks : 0);
    parallel_for(sequences, workers, chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
        const uint32_t c = begin / chunk;
        const auto first = static_cast<int32_t>(begin), last = static_cast<int32_t>(end);
        append_records_of(nucleotides, first, last, starts[begin], lengths, complementary, motifs, forward[c], exclude,
                          whole_sequences, false, left_out);
        if (complementary)
            append_records_of(nucleotides, first, last, starts[begin], lengths, complementary, motifs, reverse[c],
                              exclude, whole_sequences, true, left_out);
    });
    size_t total = 0;
    for (const auto& part : forward) total += part.size();
    for (const auto& part : reverse) total += part.size();
    records.reserve(total);
    for (auto* strand : {&forward, &reverse})
        for (auto& part : *strand) {
            records.insert(records.end(), part.begin(), part.end());
            std::vector<WindowRecord>().swap(part);
        }
    return records;
}

}  // namespace

void append_window_records(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                           bool complementary, const std::vector<uint32_t>& motifs, std::vector<WindowRecord>& records,
                           bool exclude, bool whole_sequences, bool reverse, const std::vector<uint8_t>& left_out) {
    append_records_of(nucleotides, 0, count, 0, lengths, complementary, motifs, records, exclude, whole_sequences,
                      reverse, left_out);
}

void sorted_window_codes(const std::vector<uint8_t>& nucleotides, int32_t count, const std::vector<int32_t>& lengths,
                         bool complementary, const std::vector<uint32_t>& motifs, bool exclude, bool whole_sequences,
                         std::vector<uint32_t>& codes, std::vector<uint32_t>& sequence_ids,
                         const std::vector<uint8_t>& left_out) {
    std::vector<WindowRecord> records =
        records_of_set(nucleotides, count, lengths, complementary, motifs, exclude, whole_sequences, left_out);
    sort_by_code(records);
    codes.assign(records.size() + kTrailingZeros, 0);
    sequence_ids.assign(records.size() + kTrailingZeros, 0);
    for (size_t k = 0; k < records.size(); ++k) {
        codes[k] = records[k].code;
        sequence_ids[k] = records[k].sequence_id;
    }
}

}  // namespace octamotif
