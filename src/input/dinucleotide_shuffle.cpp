#include "input/dinucleotide_shuffle.hpp"

#include <stdexcept>
#include <utility>

namespace octamotif {

namespace {

constexpr size_t kFastaLineLetters = 60;
constexpr uint32_t kNoVertex = 0xFFFFFFFFu;

int nucleotide_number(char c) {
    switch (c) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

// Fisher-Yates over [first, last).
template <typename T>
void permute(T* first, size_t n, ShuffleRandom& random) {
    for (size_t i = n; i > 1; --i) std::swap(first[i - 1], first[random.below(i)]);
}

// The k-let shuffle of a run of upper-case nucleotides.
std::string shuffle_run(const std::string& run, int32_t order, ShuffleRandom& random) {
    const size_t length = run.size();
    if (order == 1) {
        std::string out = run;
        permute(out.data(), out.size(), random);
        return out;
    }
    const size_t k = static_cast<size_t>(order);
    if (length <= k) return run;  // a single k-let or less: nothing can move
    // Vertices are (k-1)-mers (numbers below 4^(k-1)); each k-let of the run is an edge.
    const uint32_t vertices = 1u << (2 * (k - 1));
    const uint32_t vertex_mask = vertices - 1;
    std::vector<uint32_t> at(length);  // (k-1)-mer starting at each position
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        v = ((v << 2) | static_cast<uint32_t>(nucleotide_number(run[i]))) & vertex_mask;
        if (i + 2 >= k) at[i + 2 - k] = v;
    }
    const size_t edges = length - k + 1;
    std::vector<std::vector<uint32_t>> out_edges(vertices);  // targets, in order of the run
    for (size_t i = 0; i < edges; ++i) out_edges[at[i]].push_back(at[i + 1]);
    const uint32_t first = at[0];
    const uint32_t last = at[edges];

    // A random spanning arborescence towards `last` by loop-erased random walks: every vertex
    // with edges gets the edge it leaves by for the last time. Any walk ends at `last`, the only
    // vertex of the run's path without an edge left over.
    std::vector<uint32_t> next_edge(vertices, kNoVertex);  // index into out_edges[u]
    std::vector<uint8_t> in_tree(vertices, 0);
    in_tree[last] = 1;
    for (uint32_t u = 0; u < vertices; ++u) {
        if (out_edges[u].empty() || in_tree[u]) continue;
        for (uint32_t w = u; !in_tree[w];) {
            next_edge[w] = static_cast<uint32_t>(random.below(out_edges[w].size()));
            w = out_edges[w][next_edge[w]];
        }
        for (uint32_t w = u; !in_tree[w]; w = out_edges[w][next_edge[w]]) in_tree[w] = 1;
    }
    // The last edge of each vertex goes to the end of its list; the others are shuffled.
    for (uint32_t u = 0; u < vertices; ++u) {
        std::vector<uint32_t>& list = out_edges[u];
        if (list.empty()) continue;
        if (u == last) {
            permute(list.data(), list.size(), random);
            continue;
        }
        std::swap(list[next_edge[u]], list.back());
        permute(list.data(), list.size() - 1, random);
    }
    static constexpr char kLetters[] = "ACGT";
    std::string out = run.substr(0, k - 1);
    std::vector<size_t> used(vertices, 0);
    for (uint32_t u = first; out.size() < length;) {
        const uint32_t w = out_edges[u][used[u]++];
        out.push_back(kLetters[w & 3u]);
        u = w;
    }
    return out;
}

}  // namespace

uint64_t ShuffleRandom::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t ShuffleRandom::below(uint64_t n) {
    if (n <= 1) return 0;
    // 2^64 mod n numbers at the bottom would make low results likelier; they are drawn again.
    const uint64_t reject = (0 - n) % n;
    uint64_t x = next();
    while (x < reject) x = next();
    return x % n;
}

std::string shuffle_keeping_klets(const std::string& text, int32_t order, ShuffleRandom& random) {
    if (order < 1 || order > kMaxShuffleOrder)
        throw std::invalid_argument("shuffle order " + std::to_string(order) + " is not supported; use 1 to " +
                                    std::to_string(kMaxShuffleOrder));
    std::string out = text;
    for (size_t i = 0; i < text.size();) {
        if (nucleotide_number(text[i]) < 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && nucleotide_number(text[end]) >= 0) ++end;
        out.replace(i, end - i, shuffle_run(text.substr(i, end - i), order, random));
        i = end;
    }
    return out;
}

std::vector<FastaRecord> shuffled_control(const std::vector<FastaRecord>& records, int32_t order, int32_t copies,
                                          uint64_t seed) {
    ShuffleRandom random(seed);
    std::vector<FastaRecord> control;
    control.reserve(records.size() * static_cast<size_t>(copies > 0 ? copies : 0));
    for (int32_t c = 1; c <= copies; ++c)
        for (const FastaRecord& record : records)
            control.push_back(FastaRecord{
                (record.name.empty() ? std::string("sequence") : record.name) + "_shuffled" + std::to_string(c),
                shuffle_keeping_klets(record.sequence, order, random)});
    return control;
}

std::string fasta_text(const std::vector<FastaRecord>& records) {
    std::string text;
    for (const FastaRecord& record : records) {
        text += ">" + record.name + "\n";
        for (size_t i = 0; i < record.sequence.size(); i += kFastaLineLetters)
            text += record.sequence.substr(i, kFastaLineLetters) + "\n";
    }
    return text;
}

}  // namespace octamotif
