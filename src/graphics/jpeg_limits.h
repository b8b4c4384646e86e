// The named limits of the JPEG graphic, which the calls into libjpeg keep to.
#pragma once

#include <climits>
#include <cstdint>

#include "base/memory.h"

namespace glim {

// libjpeg's own working memory (a progressive picture keeps all its coefficients) is capped
// at the picture ceiling; past it the library fails instead of allocating.
inline long JpegLibraryMemoryLimit() {
    const uint64_t limit = PictureMemoryLimit();
    return limit > uint64_t(LONG_MAX) ? LONG_MAX : static_cast<long>(limit);
}

// A progressive picture may split its data into any number of scans, and each scan walks
// every block of its components: a few kilobytes of tiny scans could keep the decoder busy
// for hours. Real encoders write about ten. On a large picture even a few hundred empty scans
// take minutes, so the blocks all scans walk together are bounded as well, by a quarter of the
// picture ceiling (2^28 at its default: some 30 scans of the largest picture libjpeg may hold).
inline constexpr int MaxJpegScans = 1000;
inline uint64_t MaxJpegScanBlocks() { return PictureMemoryLimit() / 4; }

}  // namespace glim
