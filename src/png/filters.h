// Scan-line filters of the PNG format: the Paeth predictor, undoing a row's
// filter, and choosing and applying a filter for the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

enum TRowFilter : uint8_t { rfNone = 0, rfSub = 1, rfUp = 2, rfAverage = 3, rfPaeth = 4 };

// A set of filters in one byte: bit n stands for filter type n.
using TRowFilters = uint8_t;
inline constexpr TRowFilters AllRowFilters = 0x1F;
inline constexpr TRowFilters DefaultRowFilters = 0x1B;  // None, Sub, Average, Paeth
constexpr TRowFilters FilterBit(TRowFilter f) { return static_cast<TRowFilters>(1u << f); }
constexpr bool HasFilter(TRowFilters set, TRowFilter f) { return (set & FilterBit(f)) != 0; }

uint8_t PaethPredict(uint8_t a, uint8_t b, uint8_t c);

// Undoes the filter of one row in place: Count bytes at Row, Distance bytes
// to the left neighbour, Prior the row above (all zero for the first row).
// Gives false for a filter type above 4 (the row is then left as it was).
bool UnfilterRow(uint8_t FilterType, uint8_t* Row, size_t Count, size_t Distance, const uint8_t* Prior);

// The Paeth filter undone without vector instructions. UnfilterRow takes a vector path for
// pixels of 3 and 4 bytes where the processor has one (SSE2, part of every x86-64); this is
// the path of every other case, and the one the vector path must agree with.
void UnfilterPaethScalar(uint8_t* Row, size_t Count, size_t Distance, const uint8_t* Prior);

// Filters one row for writing. Outputs[f] receives the bytes of filter f for each
// filter of Filters other than rfNone (the others are not touched and may be null).
// Prior is the row above; on return it holds Row, ready for the next row. Gives the
// chosen type: the first one with the most runs of five equal bytes (RunScore), or
// rfNone when no candidate has a run, for rows shorter than five bytes and when only
// rfNone is allowed.
TRowFilter FilterRow(const uint8_t* Row, uint8_t* Prior, uint8_t* const Outputs[5], size_t Distance, size_t Count,
                     TRowFilters Filters);

// The number of positions k from 4 on at which bytes k-4 .. k are all equal.
size_t RunScore(const uint8_t* Bytes, size_t Count);

}  // namespace glim
