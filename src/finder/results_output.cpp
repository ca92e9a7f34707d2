#include "finder/results_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>

#include "base/atomic_file.hpp"
#include "codes/conversions.hpp"
#include "codes/shifted_motifs.hpp"

namespace octamotif {

namespace {

constexpr mode_t kNewFileMode = 0666;  // as fopen creates a file, before the umask

std::string iteration_log_line(const JobFileSettings& calculator, int32_t n, int32_t first_length, size_t found,
                               double seconds) {
    char line[256];
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%lu\t%f\n", calculator.prefix_size, calculator.suffix_size, n,
                  first_length, static_cast<unsigned long>(found), seconds);
    return line;
}

// Integer column of the integer results file: truncated toward zero; a value beyond the
// integer range (an infinite score) is written as it stands.
void write_truncated(std::ostream& out, double value) {
    const double t = std::trunc(value);
    if (std::isfinite(t) && std::fabs(t) < 9.2e18)
        out << static_cast<int64_t>(t);
    else
        out << t;
}

// Results files are replaced whole, so a job killed at any moment leaves the previous complete
// file or the new one. A file that cannot be written leaves the run going, with a warning.
void replace_results_file(const std::string& path, const std::string& text) {
    const std::string error = replace_file(path, text);
    if (!error.empty()) std::cerr << "Warning: results not saved: " << error << std::endl;
}

}  // namespace

std::string name_for_float_results(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "1";
    return name.substr(0, dot) + "1" + name.substr(dot);
}

bool ResultsOutput::is_reported(const std::vector<uint32_t>& found_codes, size_t index) const {
    if (!skip_shifted_) return true;
    // The shifted test walks the found list up to the motif's own entry.
    return !is_shifted_found_motif(found_codes[index], std::span(found_codes.data(), index + 1), complementary_);
}

void ResultsOutput::write_float_results(const std::vector<uint32_t>& found_codes, const std::vector<MotifData>& found,
                                        const StatModel& model, int32_t count) const {
    std::ostringstream out;
    const double n = static_cast<double>(count);
    for (size_t i = 0; i < found.size(); ++i) {
        if (!is_reported(found_codes, i)) continue;
        const MotifData& motif = found[i];
        const uint64_t presence = uint64_t{motif.count} * 100u;
        out << code_to_string(motif.code) << '\t' << presence / n << '\t'
            << 100.0 * model.get_random_weight(motif.code) / n << '\t' << motif.score << '\n';
    }
    replace_results_file(path_of(float_results_name()), out.str());
}

void ResultsOutput::write_integer_results(const std::vector<uint32_t>& found_codes, const std::vector<MotifData>& found,
                                          const StatModel& model, int32_t count) const {
    std::ostringstream out;
    const uint64_t n = static_cast<uint64_t>(count);
    for (size_t i = 0; i < found.size(); ++i) {
        if (!is_reported(found_codes, i)) continue;
        const MotifData& motif = found[i];
        out << code_to_string(motif.code) << '\t' << (uint64_t{motif.count} * 100u) / n << '\t';
        write_truncated(out, 100.0 * model.get_random_weight(motif.code) / static_cast<double>(n));
        out << '\t';
        write_truncated(out, motif.score);
        out << '\n';
    }
    replace_results_file(path_of(results_name_), out.str());
}

void ResultsOutput::log_iteration(const JobFileSettings& calculator, int32_t n, int32_t first_length, size_t found,
                                  const Timer& iteration) const {
    *console_ << iteration_log_line(calculator, n, first_length, found, iteration.elapsed()) << std::flush;
    // O_NOFOLLOW: a link planted at the log's name must not make the job append to another file.
    const int fd =
        open(path_of(kIterationLogFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        if (errno == ELOOP && !log_refused_)
            std::cerr << "Warning: iteration log not saved: " << kIterationLogFile
                      << " is a symbolic link, which the job does not write through" << std::endl;
        log_refused_ = log_refused_ || errno == ELOOP;
        return;
    }
    if (std::FILE* log = fdopen(fd, "a")) {
        std::fputs(iteration_log_line(calculator, n, first_length, found, iteration.elapsed()).c_str(), log);
        std::fclose(log);
    } else {
        close(fd);
    }
}

void ResultsOutput::log_recalc(bool recalc, double best, double reference) const {
    char line[128];
    std::snprintf(line, sizeof line, "recalc: %d %f %f\n", recalc ? 1 : 0, best, reference);
    *console_ << line << std::flush;
}

}  // namespace octamotif
