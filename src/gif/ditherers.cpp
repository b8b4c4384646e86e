#include "gif/ditherers.h"

#include <algorithm>

namespace glim {

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The error to add: the accumulated weighted sum divided by the divisor, rounded by adding
// half the divisor and truncating toward zero.
inline int Share(int32_t sum, int divisor) { return (sum + divisor / 2) / divisor; }

// Zeroed rows of Entries signed 32-bit entries each.
int32_t* AllocateRow(TPictureBuffer& buffer, int64_t Entries) {
    buffer.Allocate(CheckedPictureSize(static_cast<uint64_t>(Entries), sizeof(int32_t)));
    return reinterpret_cast<int32_t*>(buffer.Data());
}

constexpr TKernelCell kStucki[] = {
    {0, 1, 8}, {0, 2, 4},                                         //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},      //
    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1},
};
constexpr TKernelCell kSierra[] = {
    {0, 1, 5}, {0, 2, 3},                                         //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},      //
    {2, -1, 2}, {2, 0, 3}, {2, 1, 2},
};
constexpr TKernelCell kJarvisJudiceNinke[] = {
    {0, 1, 7}, {0, 2, 5},                                         //
    {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},      //
    {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1},
};
constexpr TKernelCell kBurkes[] = {
    {0, 1, 8}, {0, 2, 4},                                         //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
};
constexpr TKernelCell kStevensonArce[] = {
    {0, 2, 32},                                                   //
    {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},             //
    {2, -2, 12}, {2, 0, 26}, {2, 2, 12},                          //
    {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5},
};

template <size_t N>
constexpr int CountOf(const TKernelCell (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

// ---- without diffusion ---------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int Width, TColorLookup* Lookup) : mapper_(Lookup), rowWidth_(Width) {}

uint8_t TDitherEngine::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    const uint8_t index = mapper_->MapColor(Red, Green, Blue, R, G, B);
    AdvanceColumn();
    return index;
}

void TDitherEngine::StartNextRow() {
    scanStep_ = -scanStep_;
    scanX_ = scanStep_ > 0 ? 0 : rowWidth_ - 1;
}

// ---- Floyd-Steinberg -------------------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int Width, TColorLookup* Lookup) : TDitherEngine(Width, Lookup) {
    for (int c = 0; c < 3; ++c) errorRows_[c] = AllocateRow(buffers_[c], int64_t(std::max(Width, 0)) + 2);
    ResetPositions();
}

void TFloydSteinbergDitherer::ResetPositions() {
    // Column k lives in entry k + 1; the position is one entry behind the pixel's column.
    const int start = scanStep_ > 0 ? 0 : std::max(rowWidth_, 0) + 1;
    for (int c = 0; c < 3; ++c) errorPos_[c] = errorRows_[c] + start;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                             uint8_t& B) {
    const int d = scanStep_;
    const uint8_t input[3] = {Red, Green, Blue};
    uint8_t adjusted[3];
    for (int c = 0; c < 3; ++c) adjusted[c] = Clamp(input[c] + Share(errorPos_[c][d] + carry_[c], 16));
    const uint8_t index = TDitherEngine::DitherPixel(adjusted[0], adjusted[1], adjusted[2], R, G, B);
    const uint8_t chosen[3] = {R, G, B};
    for (int c = 0; c < 3; ++c) {
        const int32_t e = adjusted[c] - chosen[c];
        // Completes the next-row sum of the column behind, then shifts the partial sums.
        errorPos_[c][0] = behindSum_[c] + 3 * e;
        behindSum_[c] = belowSum_[c] + 5 * e;
        belowSum_[c] = e;
        carry_[c] = 7 * e;
        errorPos_[c] += d;
    }
    return index;
}

void TFloydSteinbergDitherer::StartNextRow() {
    for (int c = 0; c < 3; ++c) {
        errorPos_[c][0] = behindSum_[c];
        carry_[c] = belowSum_[c] = behindSum_[c] = 0;
    }
    TDitherEngine::StartNextRow();
    ResetPositions();
}

// ---- kernels over several rows ---------------------------------------------------------------------

TKernelDitherer::TKernelDitherer(int Width, TColorLookup* Lookup, int Rows, int Pad, int Divisor,
                                 const TKernelCell* Cells, int CellCount)
    : TDitherEngine(Width, Lookup), kernelDivisor_(Divisor), rows_(Rows), pad_(Pad), cells_(Cells),
      cellCount_(CellCount) {
    for (int k = 0; k < rows_ * 3; ++k)
        errorRows_[k] = AllocateRow(buffers_[k], int64_t(std::max(Width, 0)) + 2 * Pad);
    ResetPositions();
}

void TKernelDitherer::ResetPositions() {
    const int column = scanStep_ > 0 ? 0 : std::max(rowWidth_, 0) - 1;
    for (int k = 0; k < rows_ * 3; ++k) errorPos_[k] = errorRows_[k] + column + pad_;
    // Cells lie at Offset entries in the scan direction, Row rows (of three channels) down.
    for (int i = 0; i < cellCount_; ++i) steps_[i] = cells_[i].Offset * scanStep_;
}

void TKernelDitherer::SpreadError(int32_t* const* Rows, int32_t Error) const {
    for (int i = 0; i < cellCount_; ++i) Rows[3 * cells_[i].Row][steps_[i]] += cells_[i].Weight * Error;
}

uint8_t TKernelDitherer::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                     uint8_t& B) {
    const uint8_t input[3] = {Red, Green, Blue};
    uint8_t adjusted[3];
    for (int c = 0; c < 3; ++c) adjusted[c] = Clamp(input[c] + Share(*errorPos_[c], kernelDivisor_));
    const uint8_t index = TDitherEngine::DitherPixel(adjusted[0], adjusted[1], adjusted[2], R, G, B);
    const uint8_t chosen[3] = {R, G, B};
    for (int c = 0; c < 3; ++c) {
        const int32_t e = adjusted[c] - chosen[c];
        if (e != 0) SpreadError(&errorPos_[c], e);
    }
    for (int k = 0; k < rows_ * 3; ++k) errorPos_[k] += scanStep_;
    return index;
}

void TKernelDitherer::StartNextRow() {
    // The finished row's entries are cleared and it becomes the last row.
    const int64_t entries = int64_t(std::max(rowWidth_, 0)) + 2 * pad_;
    for (int c = 0; c < 3; ++c) {
        int32_t* cleared = errorRows_[c];
        std::fill(cleared, cleared + entries, 0);
        for (int r = 0; r + 1 < rows_; ++r) errorRows_[3 * r + c] = errorRows_[3 * (r + 1) + c];
        errorRows_[3 * (rows_ - 1) + c] = cleared;
    }
    TDitherEngine::StartNextRow();
    ResetPositions();
}

TStuckiDitherer::TStuckiDitherer(int Width, TColorLookup* Lookup)
    : T5by3Ditherer(Width, Lookup, 42, kStucki, CountOf(kStucki)) {}

TSierraDitherer::TSierraDitherer(int Width, TColorLookup* Lookup)
    : T5by3Ditherer(Width, Lookup, 32, kSierra, CountOf(kSierra)) {}

TJaJuNiDitherer::TJaJuNiDitherer(int Width, TColorLookup* Lookup)
    : T5by3Ditherer(Width, Lookup, 48, kJarvisJudiceNinke, CountOf(kJarvisJudiceNinke)) {}

TSteveArcheDitherer::TSteveArcheDitherer(int Width, TColorLookup* Lookup)
    : TKernelDitherer(Width, Lookup, 4, 3, 200, kStevensonArce, CountOf(kStevensonArce)) {}

TBurkesDitherer::TBurkesDitherer(int Width, TColorLookup* Lookup)
    : TKernelDitherer(Width, Lookup, 2, 2, 32, kBurkes, CountOf(kBurkes)) {}

}  // namespace glim
