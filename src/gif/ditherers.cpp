/*
 * Chooses a palette index for each pixel and spreads the colour error over neighbours not yet
 * visited. The base engine asks the lookup for the nearest entry and moves the column. The
 * diffusing classes first add the error stored for the pixel, call the base, then distribute the
 * new error, kept as weighted sums that are divided only when used. Pixels must come in ScanX
 * order, with StartNextRow after each row: it reverses the direction, and the stored error
 * positions depend on that.
 */
#include "gif/ditherers.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace glim {

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The error to add: the accumulated weighted sum divided by the divisor, rounded by adding
// half the divisor and truncating toward zero.
inline int Share(int32_t sum, int divisor) { return (sum + divisor / 2) / divisor; }

// Zeroed rows of Entries signed 32-bit entries each.
int32_t* AllocateRow(TPictureBuffer& buffer, int64_t Entries) {
    // The returned pointer belongs to buffer and is valid only while buffer keeps this memory.
    buffer.Allocate(CheckedPictureSize(static_cast<uint64_t>(Entries), sizeof(int32_t)));
    return reinterpret_cast<int32_t*>(buffer.Data());
}

// Each cell is row below, column offset in scan direction, weight. Cells of row 0 lie ahead,
// because the pixels behind are already done. The weights add up to the divisor: 12 + 20 + 10 = 42
// here.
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
// Reaches three rows down and three columns to each side, and skips the direct neighbours. The
// weights are 32 + 84 + 50 + 34 = 200.
constexpr TKernelCell kStevensonArce[] = {
    {0, 2, 32},                                                   //
    {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},             //
    {2, -2, 12}, {2, 0, 26}, {2, 2, 12},                          //
    {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5},
};

}  // namespace

// ---- without diffusion ---------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int Width, TColorLookup* Lookup) : mapper_(Lookup), rowWidth_(Width) {}

uint8_t TDitherEngine::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    const uint8_t index = mapper_->MapColor(Red, Green, Blue, R, G, B);
    AdvanceColumn();
    return index;
}

// The next row runs the other way: with width 5, a leftward row starts at column 4.
void TDitherEngine::StartNextRow() {
    scanStep_ = -scanStep_;
    scanX_ = scanStep_ > 0 ? 0 : rowWidth_ - 1;
}

// ---- Floyd-Steinberg -------------------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int Width, TColorLookup* Lookup) : TDitherEngine(Width, Lookup) {
    // Two spare entries, one beyond each end, take the accesses that fall outside the row.
    for (int c = 0; c < 3; ++c) errorRows_[c] = AllocateRow(buffers_[c], int64_t(std::max(Width, 0)) + 2);
    ResetPositions();
}

// With width 5, a rightward row starts at entry 0 and reads column 0 from entry 1; a leftward row
// starts at entry 6 and reads column 4 from entry 5.
void TFloydSteinbergDitherer::ResetPositions() {
    // Column k lives in entry k + 1; the position is one entry behind the pixel's column.
    const int start = scanStep_ > 0 ? 0 : std::max(rowWidth_, 0) + 1;
    for (int c = 0; c < 3; ++c) errorPos_[c] = errorRows_[c] + start;
}

// One row per colour is enough: the entry ahead still holds the sum from the previous row, while
// the entry behind has been read and can take the sum for the next row.
uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                             uint8_t& B) {
    const int d = scanStep_;
    const uint8_t input[3] = {Red, Green, Blue};
    uint8_t adjusted[3];
    // Share rounds halves upward: a sum of 24 adds (24 + 8) / 16 = 2, while -24 gives -16 / 16 =
    // -1.
    for (int c = 0; c < 3; ++c) adjusted[c] = Clamp(input[c] + Share(errorPos_[c][d] + carry_[c], 16));
    const uint8_t index = TDitherEngine::DitherPixel(adjusted[0], adjusted[1], adjusted[2], R, G, B);
    const uint8_t chosen[3] = {R, G, B};
    for (int c = 0; c < 3; ++c) {
        // Measured from the clamped value, so whatever was cut off outside 0 .. 255 is not passed
        // on.
        const int32_t e = adjusted[c] - chosen[c];
        // Completes the next-row sum of the column behind, then shifts the partial sums.
        errorPos_[c][0] = behindSum_[c] + 3 * e;
        // An error of 16 leaves 7 * 16 = 112 for the pixel ahead, and 48, 80 and 16 for the row
        // below: behind, beneath and ahead. Divided by 16 these add 7, 3, 5 and 1.
        behindSum_[c] = belowSum_[c] + 5 * e;
        belowSum_[c] = e;
        carry_[c] = 7 * e;
        errorPos_[c] += d;
    }
    return index;
}

void TFloydSteinbergDitherer::StartNextRow() {
    for (int c = 0; c < 3; ++c) {
        // The last column has no successor to complete its sum, so it is stored here, while the
        // position still points at its entry. Clearing the partial sums keeps the edge error out
        // of the next row.
        errorPos_[c][0] = behindSum_[c];
        carry_[c] = belowSum_[c] = behindSum_[c] = 0;
    }
    TDitherEngine::StartNextRow();
    ResetPositions();
}

// ---- kernels over several rows ---------------------------------------------------------------------

TKernelDitherer::TKernelDitherer(int Width, TColorLookup* Lookup, int Rows, int Pad, int Divisor)
    : TDitherEngine(Width, Lookup), kernelDivisor_(Divisor), rows_(Rows), pad_(Pad) {
    // Each column takes three neighbouring entries, one per colour, with Pad columns on both
    // sides: width 10 and pad 2 give 3 * 14 = 42 entries.
    for (int k = 0; k < rows_; ++k)
        errorRows_[k] = AllocateRow(buffers_[k], 3 * (int64_t(std::max(Width, 0)) + 2 * Pad));
    ResetPositions();
}

void TKernelDitherer::ResetPositions() {
    const int column = scanStep_ > 0 ? 0 : std::max(rowWidth_, 0) - 1;
    for (int k = 0; k < rows_; ++k) errorPos_[k] = errorRows_[k] + 3 * (column + pad_);
}

// The error of the current pixel is complete when it is read, since cells only point to pixels
// that come later. Cells may name only rows below rows_, as no others are allocated.
template <const auto& Cells>
uint8_t TKernelDitherer::Diffuse(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    constexpr int divisor = [] {
        int sum = 0;
        for (const TKernelCell& c : Cells) sum += c.Weight;
        return sum;
    }();
    const int32_t* own = errorPos_[0];
    const uint8_t r = Clamp(Red + Share(own[0], divisor));
    const uint8_t g = Clamp(Green + Share(own[1], divisor));
    const uint8_t b = Clamp(Blue + Share(own[2], divisor));
    const uint8_t index = TDitherEngine::DitherPixel(r, g, b, R, G, B);
    const int32_t er = r - R, eg = g - G, eb = b - B;
    const int step = 3 * scanStep_;
    int32_t* rows[kMaxRows];
    for (int k = 0; k < kMaxRows; ++k) rows[k] = errorPos_[k];
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto spread = [&](const TKernelCell& c) {
            // The signed step mirrors the kernel: offset 2 is 6 entries up in a rightward row and
            // 6 down in a leftward one. Near the edges the cell falls into the padding, so Pad
            // must be at least the largest offset.
            int32_t* cell = rows[c.Row] + c.Offset * step;
            cell[0] += c.Weight * er;
            cell[1] += c.Weight * eg;
            cell[2] += c.Weight * eb;
        };
        (spread(Cells[I]), ...);
    }(std::make_index_sequence<std::size(Cells)>());
    for (int k = 0; k < rows_; ++k) errorPos_[k] += step;
    return index;
}

void TKernelDitherer::StartNextRow() {
    // The finished row's entries are cleared and it becomes the last row.
    int32_t* cleared = errorRows_[0];
    std::fill(cleared, cleared + 3 * (int64_t(std::max(rowWidth_, 0)) + 2 * pad_), 0);
    // Only the pointers rotate, so rows A, B, C become B, C, A. Without the clearing above, old
    // errors would be added again when A comes round.
    for (int r = 0; r + 1 < rows_; ++r) errorRows_[r] = errorRows_[r + 1];
    errorRows_[rows_ - 1] = cleared;
    TDitherEngine::StartNextRow();
    // Comes last because it needs both the rotated rows and the new direction.
    ResetPositions();
}

// The trailing arguments go to the base constructor: a divisor alone, or rows, padding and
// divisor.
#define GLIM_KERNEL_DITHERER(Class, Base, Cells, ...)                                                      \
    Class::Class(int Width, TColorLookup* Lookup) : Base(Width, Lookup, __VA_ARGS__) {}                    \
    uint8_t Class::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) { \
        return Diffuse<Cells>(Red, Green, Blue, R, G, B);                                                  \
    }

// The numbers must match the tables: kStevensonArce uses rows 0 .. 3 and offsets up to 3, hence 4
// and 3; kBurkes uses two rows and offsets up to 2.
GLIM_KERNEL_DITHERER(TStuckiDitherer, T5by3Ditherer, kStucki, 42)
GLIM_KERNEL_DITHERER(TSierraDitherer, T5by3Ditherer, kSierra, 32)
GLIM_KERNEL_DITHERER(TJaJuNiDitherer, T5by3Ditherer, kJarvisJudiceNinke, 48)
GLIM_KERNEL_DITHERER(TSteveArcheDitherer, TKernelDitherer, kStevensonArce, 4, 3, 200)
GLIM_KERNEL_DITHERER(TBurkesDitherer, TKernelDitherer, kBurkes, 2, 2, 32)

}  // namespace glim
