// Interlaced frames: the order in which they send their rows, and the move of
// decoded rows from that order to their places.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

// An interlaced frame sends its rows in four passes: every 8th row from row 0, every 8th from
// row 4, every 4th from row 2, every 2nd from row 1. Moves Row (sent in pass Pass, 0 .. 3) on to
// the row sent after it in a frame of Height rows; false when Row was the last one sent.
inline bool NextInterlacedRow(int64_t& Row, int& Pass, int64_t Height) {
    static constexpr int Step[4] = {8, 8, 4, 2};
    static constexpr int Start[4] = {0, 4, 2, 1};
    Row += Step[Pass];
    while (Row >= Height && Pass < 3) {
        ++Pass;
        Row = Start[Pass];
    }
    return Row < Height;
}

// Moves the Height rows of Width bytes at Pixels from the order an interlaced frame sends them
// to their places, in place.
void PlaceInterlacedRows(uint8_t* Pixels, size_t Width, int Height);

}  // namespace glim
