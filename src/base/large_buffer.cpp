/*
 * Asks the kernel to back big buffers with huge pages, and words the message for a failed
 * allocation.
 */
#include "base/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace octamotif {

void advise_huge_pages(void* data, size_t bytes) {
    constexpr size_t kWorthIt = size_t{8} << 20;  // below this the faults are cheap anyway
    const long page_value = sysconf(_SC_PAGESIZE);
    if (page_value <= 0 || bytes < kWorthIt) return;
    const uintptr_t page = static_cast<uintptr_t>(page_value);
    // Rounds the start up and the end down, so the advice covers only whole pages inside the
    // buffer; with 4096-byte pages, a start of 5000 becomes 8192.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string out_of_memory_message(const std::string& what, uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // Rounds up, so a single byte reads as 1 MiB.
    return "Not enough memory for " + what + ": " + std::to_string(bytes) + " bytes (about " +
           std::to_string((bytes + kMiB - 1) / kMiB) + " MiB) could not be allocated";
}

}  // namespace octamotif
