// Half-open index range into the sorted window codes; a plain record shared by the bounds
// table and the scan kernels (which take plain arrays of it).
#pragma once

#include <cstdint>

namespace octamotif {

struct RangeBounds {
    uint32_t begin;  // first index
    uint32_t end;    // one past the last index
};

inline bool operator==(const RangeBounds& a, const RangeBounds& b) { return a.begin == b.begin && a.end == b.end; }

}  // namespace octamotif
