// Allocation hint for very large tables and lists (hundreds of MiB): ask the kernel for huge pages
// before the buffer is first written, which saves one page fault per 4 KiB. Only a hint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace octamotif {

// Advises huge pages for the whole pages inside [data, data + bytes); ignored for small buffers
// and on refusal.
void advise_huge_pages(void* data, size_t bytes);

// One-line message for a table or list that could not be allocated, naming it and its size:
// "Not enough memory for <what>: <bytes> bytes (about <n> MiB) could not be allocated".
std::string out_of_memory_message(const std::string& what, uint64_t bytes);

// Resizes an empty or small vector to `size` zeroed entries, advising huge pages first.
template <typename T>
void resize_large(std::vector<T>& v, size_t size) {
    if (v.capacity() < size) {
        std::vector<T>().swap(v);
        v.reserve(size);
        advise_huge_pages(v.data(), size * sizeof(T));
    }
    v.resize(size);
}

}  // namespace octamotif
