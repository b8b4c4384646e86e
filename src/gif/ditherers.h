// Ditherers: walk the rows of a 24-bit picture in serpentine order, map every pixel through a
// colour lookup and, in the diffusing kinds, spread the difference between the pixel and the
// chosen colour onto pixels not yet mapped.
//
// Walk protocol: for each row from the top, start at ScanX() and, while 0 <= ScanX() <
// RowWidth(), call DitherPixel with the pixel at ScanX() (it advances ScanX() by ScanStep())
// and store the index at that column; after the row call StartNextRow. AdvanceColumn skips a
// pixel: it moves ScanX() only, so the next mapped pixel takes the error the skipped one
// would have taken.
#pragma once

#include <cstdint>

#include "base/memory.h"
#include "gif/color_lookup.h"

namespace glim {

// Without diffusion: every pixel is mapped as it is.
class TDitherEngine {
public:
    // The lookup is not owned.
    TDitherEngine(int Width, TColorLookup* Lookup);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // Maps the pixel and advances ScanX; R, G, B receive the chosen palette colour.
    virtual uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);
    // Turns the direction; the next row starts at its first pixel in the new direction.
    virtual void StartNextRow();
    void AdvanceColumn() { scanX_ += scanStep_; }

    int ScanStep() const { return scanStep_; }
    int ScanX() const { return scanX_; }
    int RowWidth() const { return rowWidth_; }
    TColorLookup* Mapper() const { return mapper_; }

protected:
    int scanStep_ = 1;
    int scanX_ = 0;
    TColorLookup* mapper_;
    int rowWidth_;
};

// Floyd-Steinberg: 7/16 to the next pixel, 3/16, 5/16, 1/16 behind, below and ahead in the
// next row, carried as running sums so that one row of errors per channel is enough.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void StartNextRow() override;

private:
    void ResetPositions();

    TPictureBuffer buffers_[3];  // red, green, blue: RowWidth + 2 entries each
    int32_t* errorRows_[3];
    int32_t* errorPos_[3];
    int32_t carry_[3] = {0, 0, 0};
    int32_t belowSum_[3] = {0, 0, 0};
    int32_t behindSum_[3] = {0, 0, 0};
};

// One cell of an error kernel: the share Weight / divisor goes Offset pixels ahead in the scan
// direction (negative: behind), Row rows down.
struct TKernelCell {
    int Row;
    int Offset;
    int Weight;
};

// A kernel spread over rows of accumulated errors: row 0 is the row being scanned; each row
// has Pad pixels at either end so that no cell falls outside it. A row holds the red, green
// and blue entries of each pixel side by side; entries hold weight x error sums, divided when
// read.
class TKernelDitherer : public TDitherEngine {
public:
    void StartNextRow() override;
    int KernelDivisor() const { return kernelDivisor_; }

protected:
    static constexpr int kMaxRows = 4;
    TKernelDitherer(int Width, TColorLookup* Lookup, int Rows, int Pad, int Divisor);
    // The diffusion step with the kernel Cells (Rows x 5 or 7 weights, adding up to the
    // divisor): each class's DitherPixel.
    template <const auto& Cells>
    uint8_t Diffuse(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);

private:
    void ResetPositions();

    int kernelDivisor_;
    int rows_;
    int pad_;
    TPictureBuffer buffers_[kMaxRows];
    int32_t* errorRows_[kMaxRows] = {};
    int32_t* errorPos_[kMaxRows] = {};  // the pixel's red entry in each row
};

// 5-wide kernels over three rows.
class T5by3Ditherer : public TKernelDitherer {
protected:
    T5by3Ditherer(int Width, TColorLookup* Lookup, int Divisor) : TKernelDitherer(Width, Lookup, 3, 2, Divisor) {}
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// Stevenson-Arce: a 7-wide kernel over four rows.
class TSteveArcheDitherer : public TKernelDitherer {
public:
    TSteveArcheDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TBurkesDitherer : public TKernelDitherer {
public:
    TBurkesDitherer(int Width, TColorLookup* Lookup);
    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

}  // namespace glim
