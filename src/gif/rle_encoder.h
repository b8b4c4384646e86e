// Run-length GIF image-data encoder: pixels go out as their own values, runs of
// one colour as codes of table entries that the decoder is steered into
// building, so no string table is kept here.
#pragma once

#include <cstdint>

#include "gif/gif_encoder.h"

namespace glim {

class TRLEEncoder : public TGIFEncoder {
public:
    const char* ClassName() const override { return "TRLEEncoder"; }

    // Codes a fresh table needs for a run of Count pixels: the smallest k with
    // k(k + 1) / 2 >= Count, Budget codes for every full table on the way.
    static int64_t TriangleCost(int64_t Count, int64_t Budget);
    static int64_t IntSqrt(int64_t X);

protected:
    void EmitClear() override;
    void EncodePixels() override;

private:
    // Sends one code and follows the decoder's table growth: widens the codes
    // where the decoder does and clears at the auto-clear point.
    void EmitTracked(int Code) {
        justCleared_ = false;
        PackCode(Code);
        ++codesSinceClear_;
        if (codesSinceClear_ >= bumpPoint_) {
            // The decoder's next free code has reached its width limit.
            ++codeWidth_;
            bumpPoint_ += 1 << (codeWidth_ - 1);
        }
        if (codesSinceClear_ >= autoClearPoint_) EmitClear();
    }
    void FlushRun(int64_t Count);
    void FlushRunFresh(int64_t Count);
    void FlushRunPlainOrFresh(int64_t Count);
    void FlushRunFromTable(int64_t Count);
    void SuspendAutoClear() { autoClearPoint_ = codeBudget_; }
    void RestoreAutoClear();

    int codeBudget_ = 0;      // codes that may follow a clear code
    int bumpStart_ = 0;       // codes after a clear code until the decoder widens
    int autoClearStart_ = 0;  // codes after a clear code until the next one, outside runs
    int currentPixel_ = -1;
    int64_t runTableSize_ = 0;  // longest run the run entries stand for
    int runTablePixel_ = 0;
    int codesSinceClear_ = 0;
    int autoClearPoint_ = 0;
    int bumpPoint_ = 0;
};

}  // namespace glim
