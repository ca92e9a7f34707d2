/*
 * Decides whether a job reads its candidate cache, creates it or leaves it alone. plan_cache
 * checks the path's type, then the codes, then the settings, and the first failure ends it with a
 * warning and Use::none. Settings are compared as text: settings_text renders the job's,
 * read_settings_file fetches the stored ones, and describe_text turns either into the wording of
 * the warnings. save_cache_settings stores that same rendering for later jobs to compare with.
 */
#include "candidates/cache_plan.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/atomic_file.hpp"
#include "candidates/candidate_cache.hpp"

namespace octamotif {

namespace {

constexpr const char* kSettingsSuffix = ".settings";
constexpr const char* kSettingsHeader = "octamotif candidate cache settings";  // first line of a settings file
constexpr std::streamsize kMaxSettingsBytes = 4096;                            // a settings file is a few short lines

// std::to_chars gives the shortest text that reads back as the same double, so 0.3 stays "0.3" and
// close but different fractions get different texts.
std::string exact(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

// The order matters only with real frequencies: order 2 without them is still "neutral", so an
// unused order cannot make two settings differ.
std::string background_name(const CacheSettings& settings) {
    if (!settings.real_frequencies) return "neutral";
    return settings.markov_order == 0 ? "nucleotide" : "markov" + std::to_string(settings.markov_order);
}

// The settings file's text; two equal texts mean the same candidate list.
std::string settings_text(const CacheSettings& settings) {
    // The comparison is byte for byte, so changing a word or the line order here makes existing
    // caches count as made with other settings.
    return std::string(kSettingsHeader) + "\nstrands " + (settings.complementary ? "both" : "forward") +
           "\nbackground " + background_name(settings) + "\nmax-random-presence " +
           exact(settings.max_random_presence) + "\n";
}

// The text of the settings file at path when it is one: a regular file, not a link, that starts
// with our header line. Empty otherwise.
std::string read_settings_file(const std::string& path) {
    struct stat info {};
    // lstat does not follow a link, so a link is refused here, and the size limit keeps a large
    // unrelated file from being read into memory.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The newline belongs to the match, so a longer first line that only begins with the header is
    // refused.
    return text.rfind(std::string(kSettingsHeader) + "\n", 0) == 0 ? text : std::string();
}

// describe_cache_settings of a settings file's text (its lines after the header, joined).
std::string describe_text(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // Without a space the whole line becomes the key and the value is empty.
        const size_t space = line.find(' ');
        std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "max-random-presence") {
            double fraction = 0;
            // A value that does not parse leaves fraction at 0; "0.3" is shown as 30%.
            std::from_chars(value.data(), value.data() + value.size(), fraction);
            char percent[32];
            std::snprintf(percent, sizeof percent, "%g%%", 100.0 * fraction);
            key = "maximum presence by chance";
            value = percent;
        }
        out += (out.empty() ? "" : ", ") + key + " " + value;
    }
    return out;
}

// Expects a mode already known not to be a regular file; the last line catches the remaining
// types.
std::string file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

std::string left_alone(const std::string& path, const std::string& why) {
    return "Warning: candidate cache file " + path + " " + why +
           "; the candidate list is generated and the file left as it is";
}

}  // namespace

std::string describe_cache_settings(const CacheSettings& settings) { return describe_text(settings_text(settings)); }

std::string cache_settings_path(const std::string& cache_path) { return cache_path + kSettingsSuffix; }

bool is_fifo(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a FIFO counts as one; a path that cannot be examined gives
    // false.
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

CachePlan plan_cache(const std::string& path, const CacheSettings& settings) {
    CachePlan plan;
    struct stat link {};
    // lstat reports the link itself, so a dangling link is not mistaken for a free name.
    if (lstat(path.c_str(), &link) != 0) {
        // Only ENOENT shows that the name is free. After another error something may be there, so
        // use stays none.
        if (errno == ENOENT) {
            plan.use = CachePlan::Use::write;
        } else {
            plan.warning = left_alone(path, std::string("cannot be looked at (") + std::strerror(errno) + ")");
        }
        return plan;
    }
    // A link is read through when it leads to a fit list, but never written through.
    struct stat info {};
    if (S_ISLNK(link.st_mode) && stat(path.c_str(), &info) != 0) {
        plan.warning = left_alone(path, "is a link that leads nowhere");
        return plan;
    }
    // For a link, info already describes its target from the stat above.
    if (!S_ISLNK(link.st_mode)) info = link;
    if (!S_ISREG(info.st_mode)) {
        plan.warning = left_alone(path, file_kind(info.st_mode));
        return plan;
    }
    // Reads through the codes before the plan can become read; an empty file passes.
    const std::string fault = check_motif_code_file(path);
    if (!fault.empty()) {
        plan.warning = left_alone(path, fault);
        return plan;
    }
    const std::string made = read_settings_file(cache_settings_path(path));
    // Empty means absent or not recognised; neither stops the read, it only sets settings_unknown.
    if (made.empty()) {
        plan.settings_unknown = true;
    } else if (made != settings_text(settings)) {
        plan.made_with = describe_text(made);
        plan.wanted = describe_cache_settings(settings);
        plan.warning = left_alone(path, "was made with " + plan.made_with + ", and this job has " + plan.wanted);
        return plan;
    }
    plan.use = CachePlan::Use::read;
    return plan;
}

std::string save_cache_settings(const std::string& cache_path, const CacheSettings& settings) {
    const std::string path = cache_settings_path(cache_path);
    struct stat info {};
    const bool exists = lstat(path.c_str(), &info) == 0;
    // A link counts as existing but reads as empty, so it is refused here as well.
    if (exists && read_settings_file(path).empty()) return "Cannot write " + path + ": it is not a settings file";
    // replace is passed only after the present file has been recognised as a settings file.
    return replace_file(path, settings_text(settings),
                        exists ? AtomicFile::Existing::replace : AtomicFile::Existing::keep);
}

}  // namespace octamotif
