// What a job writes about its search: the two results files (integer and real values), rewritten
// whole after every found motif, and the iteration log and recalculation lines on standard
// output and in "_results.txt". Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/timer.hpp"
#include "config/job_file.hpp"
#include "finder/motif_data.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

inline constexpr const char* kResultsFile = "a.txt";              // integer results; the real-valued one is a1.txt
inline constexpr const char* kIterationLogFile = "_results.txt";  // one line per iteration, appended

// Where a job writes: its folder (the working directory when empty) and its console (standard
// output when null).
struct JobOutput {
    std::filesystem::path folder;
    std::ostream* console = nullptr;
};

// Real-valued results file name: "1" inserted before the last '.', or appended without one.
std::string name_for_float_results(const std::string& name);

class ResultsOutput {
public:
    // The files go to `folder` (the working directory when empty), the log lines to `console`.
    ResultsOutput(std::string results_name, bool skip_shifted, bool complementary, std::filesystem::path folder = {},
                  std::ostream& console = std::cout)
        : results_name_(std::move(results_name)),
          skip_shifted_(skip_shifted),
          complementary_(complementary),
          folder_(std::move(folder)),
          console_(&console) {}

    const std::string& results_name() const { return results_name_; }
    std::string float_results_name() const { return name_for_float_results(results_name_); }

    // Whether found motif `index` is reported: with skip_shifted, not when it is an earlier found
    // motif shifted by one position.
    bool is_reported(const std::vector<uint32_t>& found_codes, size_t index) const;

    // The real-valued file (float_results_name) and the integer one (results_name); a file that
    // cannot be written is skipped. `n` is the number of positive sequences.
    void write_float_results(const std::vector<uint32_t>& found_codes, const std::vector<MotifData>& found,
                             const StatModel& model, int32_t n) const;
    void write_integer_results(const std::vector<uint32_t>& found_codes, const std::vector<MotifData>& found,
                               const StatModel& model, int32_t n) const;

    // The iteration log line, on standard output and appended to "_results.txt"; each write reads
    // the seconds of the iteration's timer itself. A link at "_results.txt" is not appended
    // through: the line is then left out of the file, with one warning in the job.
    void log_iteration(const JobFileSettings& calculator, int32_t n, int32_t first_length, size_t found,
                       const Timer& iteration) const;
    void log_recalc(bool recalc, double best, double reference) const;
    std::ostream& console() const { return *console_; }
    // Where a file of the job goes: the name itself when the folder is the working directory.
    std::string path_of(const std::string& name) const { return folder_.empty() ? name : (folder_ / name).string(); }

private:
    std::string results_name_;
    bool skip_shifted_;
    bool complementary_;
    std::filesystem::path folder_;
    std::ostream* console_;
    mutable bool log_refused_ = false;  // the iteration log could not be opened; said once
};

}  // namespace octamotif
