// The calls into libjpeg. Every call into the library runs inside JpegDecode or JpegEncode,
// which hold only plain C data, so the longjmp of the error handler skips no destructor: the
// requests below are plain records, and no C++ object lives in the library's frames. Both give
// 0 on success or the library's message code. Not for use outside src/graphics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

enum class JpegOutput { Bgr24, Gray8, Quantized8 };

struct JpegDecodeRequest {
    const uint8_t* data;
    size_t size;
    // Without rows only the header is read, and width, height and grayscale are filled.
    uint8_t* const* rows;  // height rows, top first
    int width;             // of the rows, as the header gave them
    int height;
    bool grayscale;        // the data's own colour space
    JpegOutput output;
    bool fast;             // integer DCT, plain upsampling, one-pass ordered dithering
    // 1, 2, 4 or 8: the rows hold the picture scaled down by it, each side rounded up.
    int scaleDenom;
    // Filled for Quantized8: the colour map (red, green, blue) and its size.
    uint8_t colormap[256][3];
    int colors;
};

struct JpegEncodeRequest {
    int width;
    int height;
    const uint8_t* const* rows;  // blue, green, red; top first
    int quality;
    bool progressive;
    unsigned char* out;  // malloc'ed by the library; the caller frees it
    unsigned long outSize;
};

// A side of Side pixels decoded at 1 / Denom.
inline int JpegScaledSide(int Side, int Denom) { return Denom > 1 ? (Side + Denom - 1) / Denom : Side; }

// Reads the header, or the whole picture into the request's rows.
int JpegDecode(JpegDecodeRequest* req);
// Encodes the rows into a buffer the library allocates (req->out, freed with std::free).
int JpegEncode(JpegEncodeRequest* req);

}  // namespace glim
