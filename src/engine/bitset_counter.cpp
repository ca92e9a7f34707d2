#include "engine/bitset_counter.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "base/run_parallel.hpp"
#include "codes/conversions.hpp"
#include "codes/degenerate_letters.hpp"
#include "engine/set_width.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kExactWords = 1u << 16;  // 4^8 exact 8-mers
constexpr uint32_t kTailCodes = 1u << 16;   // raw four-position codes

// The exact word (2 bits per position, first position highest) of a prepared window's code,
// which holds one nucleotide bit per position.
uint32_t exact_word_of(uint32_t window_code) {
    uint32_t x = 0;
    for (uint32_t g = 0; g < kMotifLength; ++g)
        x = (x << 2) | static_cast<uint32_t>(std::countr_zero((window_code >> (4 * (kMotifLength - 1 - g))) & 15u));
    return x;
}

// Exact word of a sequence window, 2 bits per position, first position highest.
uint32_t reverse_complement_word(uint32_t x) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < kMotifLength; ++i) {
        r = (r << 2) | ((x & 3u) ^ 1u);  // A 0 <-> T 1, G 2 <-> C 3
        x >>= 2;
    }
    return r;
}

void or_into(uint64_t* out, const uint64_t* in, size_t words) {
    for (size_t i = 0; i < words; ++i) out[i] |= in[i];
}

void unite_into(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t words) {
    for (size_t i = 0; i < words; ++i) out[i] = a[i] | b[i];
}

// The run counts of a head (see BitsetCounter::run_counts) from its 256 exact tail sets of W
// words: positions 5 and 6 exact with 7 and 8 any, then each letter of position 6 and then of
// position 5 as the union of its lowest nucleotide and the rest of the letter. Always inlined, so
// that the popcnt target of count_runs_popcnt applies to its population counts.
template <uint32_t W, bool Popcnt>
[[gnu::always_inline]] inline void count_runs_with(const uint64_t* exact_tails, uint32_t* out) {
    uint64_t pairs[4][16][W] = {};  // nucleotide a of position 5, letter of position 6
    for (uint32_t t = 0; t < 256; ++t)
        for (uint32_t w = 0; w < W; ++w) pairs[t >> 6][1u << ((t >> 4) & 3u)][w] |= exact_tails[t * W + w];
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t l6 = 3; l6 < 16; ++l6)
            if (l6 != lowest_nucleotide(l6))
                for (uint32_t w = 0; w < W; ++w)
                    pairs[a][l6][w] = pairs[a][lowest_nucleotide(l6)][w] | pairs[a][l6 ^ lowest_nucleotide(l6)][w];
    uint64_t runs[16][16][W] = {};  // letter of position 5, letter of position 6
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t w = 0; w < W; ++w) runs[1u << a][l6][w] = pairs[a][l6][w];
    for (uint32_t l5 = 3; l5 < 16; ++l5) {
        if (l5 == lowest_nucleotide(l5)) continue;
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t w = 0; w < W; ++w)
                runs[l5][l6][w] = runs[lowest_nucleotide(l5)][l6][w] | runs[l5 ^ lowest_nucleotide(l5)][l6][w];
    }
    for (uint32_t l5 = 1; l5 < 16; ++l5)
        for (uint32_t l6 = 1; l6 < 16; ++l6) {
            uint32_t total = 0;
            for (uint32_t w = 0; w < W; ++w)
                total += Popcnt ? static_cast<uint32_t>(__builtin_popcountll(runs[l5][l6][w]))
                                : static_cast<uint32_t>(std::popcount(runs[l5][l6][w]));
            out[(l5 - 1) * 15 + (l6 - 1)] = total;
        }
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_runs_popcnt(const uint64_t* exact_tails, uint32_t* out) {
    count_runs_with<W, true>(exact_tails, out);
}

template <uint32_t W>
void count_runs(const uint64_t* exact_tails, uint32_t* out) {
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    if (has_popcnt) {
        count_runs_popcnt<W>(exact_tails, out);
        return;
    }
    count_runs_with<W, false>(exact_tails, out);
}

}  // namespace

BitsetTable::BitsetTable(const SequenceSet& set, bool complementary) : BitsetTable(set, complementary, 0, set.count) {}

BitsetTable::BitsetTable(const SequenceSet& set, bool complementary, int32_t first, int32_t count) {
    if (!supports(count) || first < 0 || first > set.count - count)
        throw std::invalid_argument("SetCounterTable: sequences " + std::to_string(first) + " + " +
                                    std::to_string(count) + " of " + std::to_string(set.count) + "; at most " +
                                    std::to_string(kMaxBitsetSequences) + " fit its sets");
    words_ = std::max<uint32_t>(1, static_cast<uint32_t>((count + 63) / 64));
    sets_.assign(static_cast<size_t>(kExactWords) * words_, 0);
    size_t offset = 0;
    for (int32_t s = 0; s < first; ++s) offset += static_cast<size_t>(set.lengths[s]);
    for (int32_t s = first; s < first + count; ++s) {
        const int32_t length = set.lengths[s];
        const uint64_t bit = uint64_t{1} << ((s - first) % 64);
        const size_t word = static_cast<size_t>((s - first) / 64);
        const std::vector<uint8_t> counted =
            counted_windows(set.left_out.empty() ? nullptr : set.left_out.data() + offset, length);
        uint32_t x = 0;
        for (int32_t j = 0; j < length; ++j) {
            x = ((x << 2) | set.nucleotides[offset + j]) & (kExactWords - 1);
            if (j + 1 < static_cast<int32_t>(kMotifLength)) continue;
            if (!counted[static_cast<size_t>(j + 1 - kMotifLength)]) continue;  // holds a left-out letter
            sets_[static_cast<size_t>(x) * words_ + word] |= bit;
            if (complementary) sets_[static_cast<size_t>(reverse_complement_word(x)) * words_ + word] |= bit;
        }
        offset += static_cast<size_t>(length);
    }
}

BitsetTable::BitsetTable(const PreparedSet& data) : BitsetTable(data, 0, data.count) {}

BitsetTable::BitsetTable(const PreparedSet& data, int32_t first, int32_t count) {
    if (!supports(count) || first < 0 || first > data.count - count)
        throw std::invalid_argument("SetCounterTable: sequences " + std::to_string(first) + " + " +
                                    std::to_string(count) + " of " + std::to_string(data.count) + "; at most " +
                                    std::to_string(kMaxBitsetSequences) + " fit its sets");
    words_ = std::max<uint32_t>(1, static_cast<uint32_t>((count + 63) / 64));
    sets_.assign(static_cast<size_t>(kExactWords) * words_, 0);
    // Ids are 1-based; those of the block run from first + 1 to first + count.
    const uint32_t low = static_cast<uint32_t>(first), high = static_cast<uint32_t>(first + count);
    for (size_t i = 0; i < data.codes.size(); ++i) {
        const uint32_t id = data.sequence_ids[i];
        if (id <= low || id > high) continue;
        const uint32_t bit = id - 1 - low;
        sets_[static_cast<size_t>(exact_word_of(data.codes[i])) * words_ + bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

BitsetTable::BitsetTable(int32_t count)
    : words_(std::max<uint32_t>(1, static_cast<uint32_t>((count + 63) / 64))),
      sets_(static_cast<size_t>(kExactWords) * words_, 0) {}

namespace {

void check_block_size(int32_t block_sequences) {
    if (block_sequences < 1 || block_sequences > kMaxBitsetSequences)
        throw std::invalid_argument("SetCounterTable: blocks of " + std::to_string(block_sequences) +
                                    " sequences; 1 to " + std::to_string(kMaxBitsetSequences) + " fit its sets");
}

uint32_t block_count(int32_t sequences, int32_t block_sequences) {
    return static_cast<uint32_t>((static_cast<int64_t>(sequences) + block_sequences - 1) / block_sequences);
}

}  // namespace

std::vector<std::unique_ptr<BitsetTable>> BitsetTable::blocks_of(const SequenceSet& set, bool complementary,
                                                                 int32_t block_sequences) {
    check_block_size(block_sequences);
    std::vector<std::unique_ptr<BitsetTable>> tables(block_count(set.count, block_sequences));
    parallel_for(static_cast<uint32_t>(tables.size()), worker_count(), 1, [&](uint32_t begin, uint32_t end, uint32_t) {
        for (uint32_t b = begin; b < end; ++b) {
            const int32_t first = static_cast<int32_t>(b) * block_sequences;
            tables[b] =
                std::make_unique<BitsetTable>(set, complementary, first, std::min(block_sequences, set.count - first));
        }
    });
    return tables;
}

std::vector<std::unique_ptr<BitsetTable>> BitsetTable::blocks_of(const PreparedSet& data, int32_t block_sequences) {
    check_block_size(block_sequences);
    const uint32_t blocks = block_count(data.count, block_sequences);
    std::vector<std::unique_ptr<BitsetTable>> tables(blocks);
    for (uint32_t b = 0; b < blocks; ++b)
        tables[b].reset(
            new BitsetTable(std::min(block_sequences, data.count - static_cast<int32_t>(b) * block_sequences)));
    // The windows are sorted by code, so those of one first four nucleotides are one run, and the
    // runs of different ones write different sets of every table: a worker takes whole runs.
    constexpr uint32_t kRuns = 256;
    const auto live_end = data.codes.end() - std::min<size_t>(data.codes.size(), kMotifLength - 1);
    std::vector<size_t> run_start(kRuns + 1, static_cast<size_t>(live_end - data.codes.begin()));
    for (uint32_t r = 0; r < kRuns; ++r) {
        uint32_t code = 0;  // the run's first four nucleotides followed by AAAA
        for (uint32_t g = 0; g < 4; ++g) code = (code << 4) | (1u << ((r >> (2 * (3 - g))) & 3u));
        code = (code << 16) | 0x1111u;
        run_start[r] = static_cast<size_t>(std::lower_bound(data.codes.begin(), live_end, code) - data.codes.begin());
    }
    parallel_for(kRuns, worker_count(), 1, [&](uint32_t begin, uint32_t end, uint32_t) {
        for (size_t i = run_start[begin]; i < run_start[end]; ++i) {
            const uint32_t id = data.sequence_ids[i];
            if (id == 0) continue;  // masked
            const uint32_t bit = (id - 1) % static_cast<uint32_t>(block_sequences);
            BitsetTable& table = *tables[(id - 1) / static_cast<uint32_t>(block_sequences)];
            uint64_t* set = table.sets_.data() + static_cast<size_t>(exact_word_of(data.codes[i])) * table.words_;
            set[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    });
    return tables;
}

BitsetCounter::BitsetCounter(const BitsetTable& table) : table_(table), words_(table.words()) {
    level_[1].assign(static_cast<size_t>(16 * 256) * words_, 0);
    level_[2].assign(static_cast<size_t>(4 * 256) * words_, 0);
    level_[3].assign(static_cast<size_t>(256) * words_, 0);
    zero_.assign(words_, 0);
}

void BitsetCounter::prepare_head(uint32_t head) {
    head_ = head;
    head_empty_ = false;
    for (uint32_t g = 0; g < 4; ++g)
        if (((head >> (4 * g)) & 15u) == 0) head_empty_ = true;
    if (head_empty_) return;
    // Level d unites, over the nucleotides of head letter d, the slices of the level above it:
    // slice n of level d - 1 holds letter d fixed to nucleotide n. Level 1 is united straight from
    // the exact table over the nucleotides of the first two letters: a level of the first letter
    // alone would hold three quarters of a worker's sets for little work saved.
    for (uint32_t d = 1; d < 4; ++d) {
        const uint32_t key = head >> (4 * (3 - d));
        if (level_key_[d] == key) continue;
        for (uint32_t e = d + 1; e < 4; ++e) level_key_[e] = 0xFFFFFFFFu;
        level_key_[d] = key;
        const size_t slice = static_cast<size_t>(256u << (2 * (3 - d))) * words_;  // sets of one nucleotide
        // A lone slice is the level itself; several are united into level_[d], the first two in
        // one pass.
        const uint64_t* in[16];
        uint32_t parts = 0;
        if (d == 1) {
            for (uint32_t n0 = 0; n0 < 4; ++n0)
                for (uint32_t n1 = 0; n1 < 4; ++n1)
                    if (((key >> 4) & (1u << n0)) && (key & (1u << n1)))
                        in[parts++] = table_.exact(0) + (n0 * 4 + n1) * slice;
        } else {
            for (uint32_t n = 0; n < 4; ++n)
                if (key & (1u << n)) in[parts++] = level_sets_[d - 1] + n * slice;
        }
        if (parts == 1) {
            level_sets_[d] = in[0];
            continue;
        }
        uint64_t* out = level_[d].data();
        unite_into(out, in[0], in[1], slice);
        for (uint32_t i = 2; i < parts; ++i) or_into(out, in[i], slice);
        level_sets_[d] = out;
    }
    all_ready_ = false;
    if (++epoch_ == 0) {  // stamps wrapped: clear them so no old one looks current
        std::fill(stamp_.begin(), stamp_.end(), 0);
        epoch_ = 1;
    }
}

const uint64_t* BitsetCounter::tail_set(uint32_t tail) {
    if (tails_.empty()) allocate_tails();
    uint64_t* out = set_at(tails_, tail);
    if (stamp_[tail] == epoch_) return out;
    // The first degenerate position is taken apart into its lowest nucleotide and the rest of its letter.
    for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t shift = 4 * (3 - g);
        const uint32_t letter = (tail >> shift) & 15u;
        if (letter == 0) return zero_.data();
        if (std::has_single_bit(letter)) continue;
        const uint32_t low = lowest_nucleotide(letter);
        const uint32_t base = tail & ~(15u << shift);
        const uint64_t* a = tail_set(base | (low << shift));
        const uint64_t* b = tail_set(base | ((letter ^ low) << shift));
        for (uint32_t w = 0; w < words_; ++w) out[w] = a[w] | b[w];
        stamp_[tail] = epoch_;
        return out;
    }
    uint32_t exact = 0;
    for (uint32_t g = 0; g < 4; ++g)
        exact = (exact << 2) | static_cast<uint32_t>(std::countr_zero((tail >> (4 * (3 - g))) & 15u));
    const uint64_t* in = level_sets_[3] + static_cast<size_t>(exact) * words_;
    std::copy(in, in + words_, out);
    stamp_[tail] = epoch_;
    return out;
}

namespace {

uint32_t set_size(const uint64_t* set, uint32_t words) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < words; ++w) total += static_cast<uint32_t>(std::popcount(set[w]));
    return total;
}

// The same with the population-count instruction, used when the CPU has it.
__attribute__((target("popcnt"))) uint32_t set_size_popcnt(const uint64_t* set, uint32_t words) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < words; ++w) total += static_cast<uint32_t>(__builtin_popcountll(set[w]));
    return total;
}

const bool cpu_has_popcnt = __builtin_cpu_supports("popcnt");

}  // namespace

uint32_t BitsetCounter::size_of(const uint64_t* set) const {
    return cpu_has_popcnt ? set_size_popcnt(set, words_) : set_size(set, words_);
}

uint32_t BitsetCounter::count_one(uint32_t code) {
    const uint32_t head = code >> 16;
    if (head != head_) prepare_head(head);
    if (head_empty_) return 0;
    const uint64_t* set = tail_set(code & 0xFFFFu);
    return size_of(set);
}

namespace {

// One step of the tail lattice: set `out` is the union of sets `x` and `y` (raw tail codes).
struct LatticeStep {
    uint16_t out, x, y;
};

// Exact tails (raw code by exact index), then the steps that build every degenerate tail: one
// position at a time, with the positions before it of any letter and those after it exact, each
// degenerate letter is the union of its lowest nucleotide and the rest of the letter, both
// smaller masks and so built before it.
struct TailLattice {
    uint16_t exact_raw[256];
    std::vector<LatticeStep> steps;

    TailLattice() {
        for (uint32_t t = 0; t < 256; ++t) {
            uint32_t raw = 0;
            for (uint32_t g = 0; g < 4; ++g) raw = (raw << 4) | (1u << ((t >> (2 * (3 - g))) & 3u));
            exact_raw[t] = static_cast<uint16_t>(raw);
        }
        for (uint32_t g = 0; g < 4; ++g) {
            const uint32_t shift = 4 * (3 - g);
            uint32_t before = 1;
            for (uint32_t e = 0; e < g; ++e) before *= 15;
            const uint32_t after = 1u << (2 * (3 - g));
            for (uint32_t b = 0; b < before; ++b) {
                uint32_t high = 0;  // letters 1 .. 15 of the positions before g
                for (uint32_t x = b, e = 0; e < g; ++e, x /= 15) high |= (x % 15 + 1) << (4 * (3 - (g - 1 - e)));
                for (uint32_t a = 0; a < after; ++a) {
                    uint32_t low = 0;  // exact letters of the positions after g
                    for (uint32_t e = 0; e < 3 - g; ++e) low |= (1u << ((a >> (2 * e)) & 3u)) << (4 * e);
                    const uint32_t base = high | low;
                    for (const uint8_t m : kDegenerateLetters) {
                        const uint32_t lowest = lowest_nucleotide(m);
                        steps.push_back({static_cast<uint16_t>(base | (uint32_t{m} << shift)),
                                         static_cast<uint16_t>(base | (lowest << shift)),
                                         static_cast<uint16_t>(base | ((m ^ lowest) << shift))});
                    }
                }
            }
        }
    }
};

const TailLattice& tail_lattice() {
    static const TailLattice lattice;
    return lattice;
}

template <uint32_t W>
void run_lattice(const TailLattice& lattice, const uint64_t* exact, uint64_t* tails) {
    for (uint32_t t = 0; t < 256; ++t)
        for (uint32_t i = 0; i < W; ++i) tails[size_t{lattice.exact_raw[t]} * W + i] = exact[size_t{t} * W + i];
    for (const LatticeStep& step : lattice.steps) {
        uint64_t* out = tails + size_t{step.out} * W;
        const uint64_t* x = tails + size_t{step.x} * W;
        const uint64_t* y = tails + size_t{step.y} * W;
        for (uint32_t i = 0; i < W; ++i) out[i] = x[i] | y[i];
    }
}

}  // namespace

void BitsetCounter::allocate_tails() {
    tails_.assign(static_cast<size_t>(kTailCodes) * words_, 0);
    stamp_.assign(kTailCodes, 0);
}

void BitsetCounter::close_all_tails() {
    if (tails_.empty()) allocate_tails();
    const TailLattice& lattice = tail_lattice();
    switch (words_) {
        case 1: run_lattice<1>(lattice, level_sets_[3], tails_.data()); break;
        case 2: run_lattice<2>(lattice, level_sets_[3], tails_.data()); break;
        case 3: run_lattice<3>(lattice, level_sets_[3], tails_.data()); break;
        case 4: run_lattice<4>(lattice, level_sets_[3], tails_.data()); break;
        case 5: run_lattice<5>(lattice, level_sets_[3], tails_.data()); break;
        case 6: run_lattice<6>(lattice, level_sets_[3], tails_.data()); break;
        case 7: run_lattice<7>(lattice, level_sets_[3], tails_.data()); break;
        default: run_lattice<8>(lattice, level_sets_[3], tails_.data()); break;
    }
    all_ready_ = true;
}

const uint64_t* BitsetCounter::exact_tail_sets(uint32_t head) {
    if (head != head_) prepare_head(head);
    return head_empty_ ? nullptr : level_sets_[3];
}

uint32_t BitsetCounter::head_count(uint32_t head) {
    return run_counts(head)[14 * 15 + 14];  // positions 5 and 6 both N
}

const uint32_t* BitsetCounter::run_counts(uint32_t head) {
    if (head != head_) prepare_head(head);
    if (run_counts_head_ == head) return run_counts_;
    run_counts_head_ = head;
    if (head_empty_) {
        std::fill(std::begin(run_counts_), std::end(run_counts_), 0u);
        return run_counts_;
    }
    with_set_width(words_, [&](auto width) { count_runs<width()>(level_sets_[3], run_counts_); });
    return run_counts_;
}

void BitsetCounter::count(const uint32_t* codes, size_t n, uint32_t* out) {
    for (size_t i = 0; i < n;) {
        const uint32_t head = codes[i] >> 16;
        size_t end = i + 1;
        while (end < n && codes[end] >> 16 == head) ++end;
        if (head != head_) prepare_head(head);
        if (head_empty_) {
            std::fill(out + i, out + end, 0u);
        } else {
            // Many codes of one head: build every tail set at once; few: only the ones asked for.
            if (!all_ready_ && end - i >= kDenseGroup) close_all_tails();
            for (; i < end; ++i) {
                const uint32_t tail = codes[i] & 0xFFFFu;
                const uint64_t* set =
                    all_ready_ ? (has_empty_position(tail, 4) ? zero_.data() : set_at(tails_, tail)) : tail_set(tail);
                out[i] = size_of(set);
            }
        }
        i = end;
    }
}

}  // namespace octamotif
