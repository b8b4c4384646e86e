/*
 * Encodes and decodes PNG pictures through libpng, holding them in memory as one 16-bit sample per
 * channel whatever the bit depth. Write packs the samples into rows and passes them to WriteCore;
 * Read runs ReadHeaderCore, sizes its rows from the Header, runs ReadRowsCore and unpacks the rows
 * again. One Io per call serves as libpng's data pointer and its error pointer. Errors and
 * warnings alike are stored there and jump back into the running Core function, which returns
 * false, so the caller can still free the libpng structs.
 */
#include "libpng_ref.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace glim::libpngref {

// Samples per pixel. Grey and palette pictures share the default of 1, the palette sample being an
// index.
int Channels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

namespace {

// Lives in the frame of Read or Write, so the message outlasts a jump out of a Core function. Read
// sets only in, Write only out.
struct Io {
    const std::vector<uint8_t>* in = nullptr;
    size_t pos = 0;
    std::vector<uint8_t>* out = nullptr;
    char message[256] = {};
};

// libpng requires an error handler not to return, hence the jump. Longer messages are cut to 255
// characters.
void OnError(png_structp png, png_const_charp msg) {
    auto* io = static_cast<Io*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", msg);
    png_longjmp(png, 1);
}

// A warning ends the run as an error does; the prefix tells the two apart.
void OnWarning(png_structp png, png_const_charp msg) {
    auto* io = static_cast<Io*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "warning: %s", msg);
    png_longjmp(png, 1);
}

// libpng expects exactly n bytes. png_error does not return, so a short file never reaches the
// copy and pos stays within the input.
void ReadData(png_structp png, png_bytep data, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    if (io->pos + n > io->in->size()) png_error(png, "read past the end");
    std::memcpy(data, io->in->data() + io->pos, n);
    io->pos += n;
}

void WriteData(png_structp png, png_bytep data, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    io->out->insert(io->out->end(), data, data + n);
}

void Flush(png_structp) {}

// Packs samples of one row into the file's layout.
void PackRow(const Image& img, uint32_t y, std::vector<uint8_t>& row) {
    // Samples must fit the depth: below 8 bits a larger value would spill into its neighbours'
    // bits. The row starts zeroed because those samples are ORed in, which also leaves the padding
    // bits 0.
    const int ch = Channels(img.colorType);
    const size_t n = size_t(img.width) * ch;
    const uint16_t* s = img.samples.data() + size_t(y) * n;
    row.assign((n * img.depth + 7) / 8, 0);
    for (size_t i = 0; i < n; ++i) {
        if (img.depth == 16) {
            // PNG stores 16-bit samples high byte first.
            row[2 * i] = uint8_t(s[i] >> 8);
            row[2 * i + 1] = uint8_t(s[i]);
        } else if (img.depth == 8) {
            row[i] = uint8_t(s[i]);
        } else {
            // The leftmost sample takes the high bits. At depth 2, sample 5 starts at bit 10: byte
            // 1, shifted left by 8 - 2 - 2 = 4.
            const size_t bit = i * img.depth;
            row[bit / 8] |= uint8_t(s[i] << (8 - img.depth - bit % 8));
        }
    }
}

// The libpng calls alone, between setjmp and the last call that may jump: no C++ objects here.
bool WriteCore(png_structp png, png_infop info, Io* io, const Image* img, png_bytep* rows, png_color* pal, int npal) {
    // Returns 0 when first called; a jump from a handler lands here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, io, WriteData, Flush);
    png_set_IHDR(png, info, img->width, img->height, img->depth, img->colorType, img->interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (npal > 0) png_set_PLTE(png, info, pal, npal);
    if (img->hasGamma) png_set_gAMA(png, info, img->gamma);
    png_write_info(png, info);
    // Rows stay full width; libpng picks the pixels of each pass from them.
    if (img->interlace) png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// palette and trnsColor point into libpng's info struct, so they are valid only until that struct
// is destroyed.
struct Header {
    png_uint_32 width, height;
    int depth, colorType, interlace;
    png_colorp palette;
    int paletteCount;
    int hasGamma;
    double gamma;
    png_color_16p trnsColor;
    int hasTrns;
    size_t rowBytes;
};

bool ReadHeaderCore(png_structp png, png_infop info, Io* io, Header* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Makes libpng raise recoverable faults as errors instead of warnings.
    png_set_benign_errors(png, 0);
    png_set_read_fn(png, io, ReadData);
    png_read_info(png, info);
    h->width = png_get_image_width(png, info);
    h->height = png_get_image_height(png, info);
    h->depth = png_get_bit_depth(png, info);
    h->colorType = png_get_color_type(png, info);
    h->interlace = png_get_interlace_type(png, info);
    h->paletteCount = 0;
    h->palette = nullptr;
    png_get_PLTE(png, info, &h->palette, &h->paletteCount);
    h->gamma = 0;
    h->hasGamma = png_get_gAMA(png, info, &h->gamma) != 0;
    png_bytep alpha = nullptr;
    int count = 0;
    h->trnsColor = nullptr;
    h->hasTrns = png_get_tRNS(png, info, &alpha, &count, &h->trnsColor) != 0;
    // Lets png_read_image merge the passes into full rows. It has to precede png_read_update_info,
    // after which the row size is final.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRowsCore(png_structp png, png_bytep* rows) {
    // The jump target set in ReadHeaderCore died when that function returned, so a new one is
    // needed before reading on.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Reads on through IEND, so damage after the picture data also fails the read.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool Write(const Image& img, std::vector<uint8_t>& out, std::string& error) {
    Io io;
    io.out = &out;
    std::vector<std::vector<uint8_t>> rows(img.height);
    for (uint32_t y = 0; y < img.height; ++y) PackRow(img, y, rows[y]);
    std::vector<png_bytep> pointers(img.height);
    for (uint32_t y = 0; y < img.height; ++y) pointers[y] = rows[y].data();
    std::vector<png_color> pal(img.palette.size() / 3);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = {img.palette[3 * i], img.palette[3 * i + 1], img.palette[3 * i + 2]};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
    png_infop info = png_create_info_struct(png);
    const bool ok = WriteCore(png, info, &io, &img, pointers.data(), pal.data(), int(pal.size()));
    png_destroy_write_struct(&png, &info);
    if (!ok) error = io.message;
    return ok;
}

// A failure in the header leaves img untouched; one in the rows leaves the new header fields
// beside the old samples.
bool Read(const std::vector<uint8_t>& file, Image& img, std::string& error) {
    Io io;
    io.in = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
    png_infop info = png_create_info_struct(png);
    Header h{};
    bool ok = ReadHeaderCore(png, info, &io, &h);
    std::vector<std::vector<uint8_t>> rows;
    if (ok) {
        img.width = h.width;
        img.height = h.height;
        img.depth = h.depth;
        img.colorType = h.colorType;
        img.interlace = h.interlace;
        // Copied now, since the entries go away with the info struct below.
        img.palette.clear();
        for (int i = 0; i < h.paletteCount; ++i)
            img.palette.insert(img.palette.end(), {h.palette[i].red, h.palette[i].green, h.palette[i].blue});
        img.hasGamma = h.hasGamma != 0;
        img.gamma = h.gamma;
        // Stays empty unless an RGB picture names a transparent colour.
        img.trnsColor.clear();
        if (h.hasTrns && h.colorType == PNG_COLOR_TYPE_RGB)
            img.trnsColor = {h.trnsColor->red, h.trnsColor->green, h.trnsColor->blue};
        rows.assign(h.height, std::vector<uint8_t>(h.rowBytes));
        std::vector<png_bytep> pointers(h.height);
        for (uint32_t y = 0; y < h.height; ++y) pointers[y] = rows[y].data();
        ok = ReadRowsCore(png, pointers.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        error = io.message;
        return false;
    }
    const int ch = Channels(img.colorType);
    img.samples.clear();
    for (uint32_t y = 0; y < img.height; ++y)
        for (size_t i = 0; i < size_t(img.width) * ch; ++i) {
            const uint8_t* r = rows[y].data();
            uint16_t v;
            if (img.depth == 16)
                v = uint16_t(r[2 * i] << 8 | r[2 * i + 1]);
            else if (img.depth == 8)
                v = r[i];
            else {
                const size_t bit = i * img.depth;
                // Reverses PackRow: at depth 2, sample 1 of byte 0x1B is (0x1B >> 4) & 3 = 1.
                v = uint16_t((r[bit / 8] >> (8 - img.depth - bit % 8)) & ((1 << img.depth) - 1));
            }
            img.samples.push_back(v);
        }
    return true;
}

}  // namespace glim::libpngref
