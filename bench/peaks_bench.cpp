// Windows of peaks in a bgzip'd genome: open the genome with its index present, read the
// narrowPeak file and extract every window (width 200). Full: 100,000 peaks over a 100 Mb genome
// (the target is 5 s), also with the index built first; Smoke: 1,000 peaks over 1 Mb, for the CTest entry. The genome
// and peaks are made from a fixed seed in a temporary folder, before timing.
#include <benchmark/benchmark.h>
#include <htslib/bgzf.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "input/genome_windows.hpp"

using namespace octamotif;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kWidth = 200;
constexpr int kChromosomes = 4;
constexpr size_t kLineWidth = 60;

struct Workload {
    fs::path folder;
    std::string genome, peaks;
    ~Workload() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

// A genome of kChromosomes chromosomes of total_length letters (bgzip, indexed) and peak_count
// narrowPeak lines spread over it, from a fixed seed.
const Workload& workload(uint64_t total_length, uint64_t peak_count) {
    static std::map<std::pair<uint64_t, uint64_t>, Workload> made;
    Workload& w = made[{total_length, peak_count}];
    if (!w.folder.empty()) return w;
    std::string pattern = (fs::temp_directory_path() / "octamotif-peaks-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    w.folder = pattern;
    w.genome = (w.folder / "genome.fa.gz").string();
    w.peaks = (w.folder / "peaks.narrowPeak").string();
    BGZF* out = bgzf_open(w.genome.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + w.genome);
    uint64_t state = 42;
    const uint64_t length = total_length / kChromosomes;
    std::string line;
    for (int c = 0; c < kChromosomes; ++c) {
        line = ">chr" + std::to_string(c + 1) + "\n";
        for (uint64_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            line += "ACGTacgt"[(state >> 33) % 8 < 6 ? (state >> 40) % 4 : 4 + (state >> 40) % 4];
            if ((i + 1) % kLineWidth == 0 || i + 1 == length) line += '\n';
            if (line.size() > (1u << 16)) {
                if (bgzf_write(out, line.data(), line.size()) < 0) throw std::runtime_error("write failed");
                line.clear();
            }
        }
        if (bgzf_write(out, line.data(), line.size()) < 0) throw std::runtime_error("write failed");
    }
    bgzf_close(out);
    std::ofstream peaks(w.peaks);
    for (uint64_t p = 0; p < peak_count; ++p) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const uint64_t chrom = (state >> 20) % kChromosomes;
        const uint64_t start = (state >> 24) % (length - 1000);
        const uint64_t span = 100 + (state >> 50) % 800;
        peaks << "chr" << chrom + 1 << '\t' << start << '\t' << start + span << "\tpeak" << p << "\t0\t"
              << "+-."[(state >> 10) % 3] << "\t5.0\t10.0\t8.0\t" << span / 2 << '\n';
    }
    IndexedGenome index_once(w.genome);  // the index is built here, outside the timing
    return w;
}

void run_windows(benchmark::State& state, uint64_t total_length, uint64_t peak_count, bool build_index = false) {
    const Workload& w = workload(total_length, peak_count);
    uint64_t letters = 0;
    for (auto _ : state) {
        if (build_index) {
            state.PauseTiming();
            fs::remove(w.genome + ".fai");
            fs::remove(w.genome + ".gzi");
            state.ResumeTiming();
        }
        const IndexedGenome genome(w.genome);
        UncountedLetters uncounted;
        const PeakSequences windows = peak_sequences(w.peaks, genome, kWidth, letter_table({true, false}), uncounted);
        if (windows.records.size() != peak_count) throw std::logic_error("a window is missing");
        letters = 0;
        for (const FastaRecord& record : windows.records) letters += record.sequence.size();
        benchmark::DoNotOptimize(letters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * peak_count));
    state.counters["letters"] = static_cast<double>(letters);
}

void BM_PeakWindowsSmoke(benchmark::State& state) { run_windows(state, 1000000, 1000); }
void BM_PeakWindowsFull(benchmark::State& state) { run_windows(state, 100000000, 100000); }
// The same without an index: the first run on a genome builds it next to the genome.
void BM_PeakWindowsFullBuildingIndex(benchmark::State& state) { run_windows(state, 100000000, 100000, true); }

}  // namespace

BENCHMARK(BM_PeakWindowsSmoke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakWindowsFull)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakWindowsFullBuildingIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
