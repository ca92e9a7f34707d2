// The lock that keeps one job at a time in a folder: an exclusive record lock on a lock file in
// the folder, held while the object lives and let go by the system when the process ends, however
// it ends. Owns the lock file's descriptor; no threads.
#pragma once

#include <sys/types.h>

#include <string>

namespace octamotif {

inline constexpr const char* kLockFileName = ".octamotif.lock";  // in the locked folder; never removed

class FolderLock {
public:
    // Tries to take the lock of folder without waiting. Throws std::runtime_error naming the lock
    // file and the system's reason when the lock file cannot be opened (a link there is not followed).
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }
    // The process that holds the lock when held() is false (0 when it let go meanwhile).
    pid_t holder() const { return holder_; }

private:
    int fd_ = -1;
    bool held_ = false;
    pid_t holder_ = 0;
};

}  // namespace octamotif
