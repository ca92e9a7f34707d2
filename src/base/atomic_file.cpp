#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace octamotif {

namespace {

constexpr mode_t kNewFileMode = 0666;  // what an ordinary open() would give, before the umask

// The permissions a file created by open() would get: kNewFileMode less the process umask.
// umask() can only be read by setting it, so it is set back at once.
mode_t created_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string path, Existing existing) : path_(std::move(path)), existing_(existing) {
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string pattern = folder + "." + base + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp opens with O_CREAT | O_EXCL under a random name: a planted file or link at a
    // guessed name is never opened.
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail("cannot create a temporary file next to it");
        return;
    }
    temp_path_ = name.data();
    // mkstemp creates the file private to its owner; give it the mode the file had, or the mode
    // a new file would get, so that replacing a file does not change who can read it.
    struct stat existing_file {};
    const mode_t mode = lstat(path_.c_str(), &existing_file) == 0 && S_ISREG(existing_file.st_mode)
                            ? existing_file.st_mode & 07777
                            : created_file_mode();
    fchmod(fd_, mode);  // best effort: a failure leaves the private mode
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::fail(const char* what) {
    if (error_.empty()) error_ = "Cannot write " + path_ + ": " + what + " (" + std::strerror(errno) + ")";
}

void AtomicFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) unlink(temp_path_.c_str());
    temp_path_.clear();
}

bool AtomicFile::write(const void* data, size_t bytes) {
    if (!ok() || fd_ < 0) return false;
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::write(fd_, at, bytes);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write failed");
            return false;
        }
        at += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

bool AtomicFile::commit() {
    if (committed_) return true;
    if (!ok() || fd_ < 0) {
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        fail("closing the temporary file failed");
        discard();
        return false;
    }
    if (existing_ == Existing::keep) {
        // A file that appeared at the path since the job looked stays: the rename must not replace it.
        int moved = renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {  // a file system without the flag: link() never replaces either
            moved = link(temp_path_.c_str(), path_.c_str());
            if (moved == 0) unlink(temp_path_.c_str());
        }
        if (moved != 0) {
            fail(errno == EEXIST ? "something else is there now" : "renaming the temporary file to it failed");
            discard();
            return false;
        }
    } else if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        fail("renaming the temporary file over it failed");
        discard();
        return false;
    }
    temp_path_.clear();
    committed_ = true;
    return true;
}

std::string replace_file(const std::string& path, std::string_view content, AtomicFile::Existing existing) {
    AtomicFile file(path, existing);
    file.write(content);
    file.commit();
    return file.error();
}

}  // namespace octamotif
