// Known-motif comparison: ten found motifs against the shipped collection (prepared once, as a
// job does after its search), the same with the collection read and prepared, and a 100-motif
// file annotated as `octamotif compare` does (the collection, then the motifs with each other).
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "motifs/known_collection.hpp"
#include "motifs/motif_annotation.hpp"
#include "motifs/motif_comparison.hpp"

using namespace octamotif;

namespace {

// Eight-column motifs of words, softened as site counts are: 85% on the word's letters.
std::vector<MotifMatrix> found_motifs(size_t count) {
    const std::vector<std::string> planted = {"TGCRTCAW", "CACGTGAC", "CCGGAAGT", "TGACGTCA"};
    std::mt19937 rng(19);
    std::vector<MotifMatrix> motifs;
    for (size_t k = 0; k < count; ++k) {
        std::string word = k < planted.size() ? planted[k] : "";
        while (word.size() < 8) word += "ACGT"[rng() % 4];
        MotifMatrix motif;
        motif.id = word;
        for (const char c : word) {
            MatrixColumn column{0.05, 0.05, 0.05, 0.05};
            const std::string letters = c == 'R' ? "AG" : c == 'W' ? "AT" : std::string(1, c);
            for (const char l : letters)
                column[std::string("ACGT").find(l)] += 0.8 / static_cast<double>(letters.size());
            motif.columns.push_back(column);
        }
        motifs.push_back(motif);
    }
    return motifs;
}

const std::vector<MotifMatrix>& collection() {
    static const std::vector<MotifMatrix> motifs = load_known_motifs(parse_known_source("jaspar"));
    return motifs;
}

void check_ebox(const std::vector<MotifMatrix>& targets, const std::vector<MotifMatch>& matches, size_t query) {
    const MotifMatch* best = nullptr;
    for (const MotifMatch& m : matches)
        if (m.query == query && (!best || m.p < best->p)) best = &m;
    if (!best || targets[best->target].tf_class.find("bHLH") == std::string::npos)
        throw std::logic_error("the E-box's best match is not a bHLH factor");
}

// Ten found motifs against the prepared collection.
void BM_FoundAgainstCollection(benchmark::State& state) {
    const std::vector<MotifMatrix> queries = found_motifs(static_cast<size_t>(state.range(0)));
    const PreparedMotifs targets = prepare_motifs(collection(), ColumnScore::pearson);
    check_ebox(collection(), compare_motifs(queries, targets, targets, ComparisonSettings{}), 1);
    for (auto _ : state) benchmark::DoNotOptimize(compare_motifs(queries, targets, targets, ComparisonSettings{}));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) *
                            static_cast<int64_t>(collection().size()));
}

// The whole known-motif step of a job: read the six files, prepare, compare, mark shifted motifs.
void BM_JobKnownStep(benchmark::State& state) {
    const std::vector<MotifMatrix> queries = found_motifs(10);
    for (auto _ : state) {
        MotifAnnotation annotation =
            annotate_motifs(queries, load_known_motifs(parse_known_source("jaspar")), ComparisonSettings{});
        benchmark::DoNotOptimize(annotation);
    }
}

// A 100-motif file: the collection's first 100 motifs, each of which must find itself first.
void BM_CompareFile(benchmark::State& state) {
    const std::vector<MotifMatrix> queries(collection().begin(), collection().begin() + state.range(0));
    {
        const MotifAnnotation annotation = annotate_motifs(queries, collection(), ComparisonSettings{});
        for (size_t i = 0; i < queries.size(); ++i)
            if (annotation.known[i].empty() ||
                annotation.targets[annotation.known[i].front().target].id != queries[i].id)
                throw std::logic_error("a motif of the collection does not find itself first: " + queries[i].id);
    }
    for (auto _ : state) benchmark::DoNotOptimize(annotate_motifs(queries, collection(), ComparisonSettings{}));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_FoundAgainstCollection)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobKnownStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompareFile)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FoundAgainstCollection)->Name("Smoke/FoundAgainstCollection")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFile)->Name("Smoke/CompareFile")->Arg(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
