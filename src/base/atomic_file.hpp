// Whole-file replacement that survives a killed process: the content goes to a temporary file in
// the target's folder, created exclusively under an unpredictable name, which is renamed over the
// target on commit, so the target is always either its previous complete content or the new one.
// Nothing is written through a link: a link at the target is replaced, not followed. Owns the
// temporary file; no threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace octamotif {

class AtomicFile {
public:
    enum class Existing {
        replace,  // commit replaces whatever is at the path
        keep,     // commit fails when something is at the path by then (a new file only)
    };

    // Creates the temporary file next to `path`; on failure ok() is false and error() says why.
    explicit AtomicFile(std::string path, Existing existing = Existing::replace);
    // Removes the temporary file unless commit() has succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes to the temporary file; false (and error() set) after any failure.
    bool write(const void* data, size_t bytes);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Closes the temporary file and renames it over the target. False when anything failed
    // since construction; the target is then left as it was.
    bool commit();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void fail(const char* what);
    void discard();

    std::string path_;
    Existing existing_;
    std::string temp_path_;
    int fd_ = -1;
    bool committed_ = false;
    std::string error_;
};

// Replaces the file at path with content through an AtomicFile; returns its error text, empty on success.
std::string replace_file(const std::string& path, std::string_view content,
                         AtomicFile::Existing existing = AtomicFile::Existing::replace);

}  // namespace octamotif
