#include "base/folder_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace octamotif {

namespace {

constexpr mode_t kLockFileMode = 0666;  // before the umask, as any new file
constexpr int kAttempts = 100;          // lock, or find its holder, before giving up on a lock passed around

// A write lock over the whole file.
struct flock whole_file_lock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) {
    const std::string path = folder + "/" + kLockFileName;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (fd_ < 0)
        throw std::runtime_error("Cannot lock " + folder + ": cannot open " + path + " (" + std::strerror(errno) + ")");
    // A record lock (not flock) because the system tells who holds it. It belongs to the process:
    // nothing else here opens the lock file, whose closing would let the lock go.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct flock lock = whole_file_lock();
        if (fcntl(fd_, F_SETLK, &lock) == 0) {
            held_ = true;
            return;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        struct flock probe = whole_file_lock();
        if (fcntl(fd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
            holder_ = probe.l_pid;
            return;
        }
        // The holder let go between the two calls: try again.
    }
    const std::string reason = errno == EAGAIN || errno == EACCES ? "it changed hands too often" : std::strerror(errno);
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("Cannot lock " + folder + ": " + reason);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);  // lets the lock go
}

}  // namespace octamotif
