/*
 * Converts a picture between JPEG data and a bitmap, making either from the other only when it is
 * needed. While data_ is present it decides the reported size and is what gets saved; after a
 * bitmap is assigned, bitmap_ is the only copy until JPEGNeeded() encodes it. DecodeOutput() turns
 * the settings into a pixel form, and changing a decode setting discards pixels that data_ can
 * supply again. Small drawings use a separate reduced decode in drawing_, so that painting a
 * thumbnail does not force a full one.
 */
#include "graphics/jpeg.h"

#include <algorithm>
#include <cstdlib>

#include "base/memory.h"
#include "base/sysutils.h"
#include "graphics/canvas.h"
#include "graphics/jpeg_glue.h"

namespace glim {

namespace {

[[noreturn]] void RaiseJPEGError(int code) { throw EJPEG(Format(SJPEGError, code)); }

// Index y holds the address of row y from the top, whatever order the bitmap stores its rows in.
// The pointers refer to the bitmap's own memory, so its size and format must stay unchanged while
// they are in use.
std::vector<uint8_t*> RowPointers(TBitmap& bitmap) {
    std::vector<uint8_t*> rows(static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<size_t>(y)] = bitmap.ScanLine(y);
    return rows;
}

void SetPaletteEntries(TBitmap& bitmap, const uint8_t (*colors)[3], int count) {
    TMaxLogPalette log;
    log.palNumEntries = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
        log.palPalEntry[i].peRed = colors[i][0];
        log.palPalEntry[i].peGreen = colors[i][1];
        log.palPalEntry[i].peBlue = colors[i][2];
    }
    // The palette handle made here is deleted on the normal and the throwing path alike, so
    // neither leaks it.
    HPALETTE palette = CreatePalette(&log);
    try {
        bitmap.SetPalette(palette);
    } catch (...) {
        DeleteObject(palette);
        throw;
    }
    DeleteObject(palette);
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

// Empties the data and both pictures but leaves quality, pixel format and the other settings,
// which then apply to whatever is loaded or assigned next. clear() alone would keep the vector's
// capacity, hence the request to shrink it.
void TJPEGImage::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    bitmap_.reset();
    drawing_.reset();
    width_ = 0;
    height_ = 0;
    grayscaleData_ = false;
}

void TJPEGImage::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        Changed(this);
        return;
    }
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source)) {
        if (jpeg == this) return;
        // The bitmap is duplicated before any member changes, so a failure in that step leaves
        // this graphic intact. The reduced drawing is not copied; Draw() can make it again from
        // the data.
        std::unique_ptr<TBitmap> bitmap;
        if (jpeg->bitmap_) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(jpeg->bitmap_.get());
        }
        data_ = jpeg->data_;
        bitmap_ = std::move(bitmap);
        drawing_.reset();
        width_ = jpeg->width_;
        height_ = jpeg->height_;
        grayscaleData_ = jpeg->grayscaleData_;
        quality_ = jpeg->quality_;
        progressiveEncoding_ = jpeg->progressiveEncoding_;
        grayscale_ = jpeg->grayscale_;
        pixelFormat_ = jpeg->pixelFormat_;
        performance_ = jpeg->performance_;
        SetPaletteModified(true);
        Changed(this);
        return;
    }
    if (auto* source = dynamic_cast<TBitmap*>(Source)) {
        // Copied before Clear(), so a failed copy does not cost the graphic its present picture.
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(source);
        Clear();
        bitmap_ = std::move(bitmap);
        SetPaletteModified(true);
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        // Decodes at full size if that has not happened yet. For an empty graphic bitmap_ is still
        // null afterwards, and null is what Assign receives.
        DIBNeeded();
        bitmap->Assign(bitmap_.get());
        return;
    }
    TGraphic::AssignTo(Dest);
}

bool TJPEGImage::Empty() const { return data_.empty() && (!bitmap_ || bitmap_->Empty()); }

int TJPEGImage::Width() const {
    // The size stored with the data answers without decoding anything.
    if (!data_.empty()) return width_;
    return bitmap_ ? bitmap_->Width() : 0;
}

int TJPEGImage::Height() const {
    if (!data_.empty()) return height_;
    return bitmap_ ? bitmap_->Height() : 0;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation(SChangeJPGSize); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation(SChangeJPGSize); }

HPALETTE TJPEGImage::Palette() { return bitmap_ ? bitmap_->Palette() : 0; }

void TJPEGImage::LoadFromStream(TStream& Stream) {
    std::vector<uint8_t> data = ReadRestOfStream(Stream);
    JpegDecodeRequest header{};
    header.data = data.data();
    header.size = data.size();
    // No rows are supplied, and only the size and the greyscale flag are taken from this call.
    // Clear() has to wait until the code is known to be 0. Damage beyond the header may show only
    // later, in Decode().
    if (int code = JpegDecode(&header)) RaiseJPEGError(code);
    Clear();
    data_ = std::move(data);
    width_ = header.width;
    height_ = header.height;
    grayscaleData_ = header.grayscale;
    SetPaletteModified(true);
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
    JPEGNeeded();
    Stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange Value) {
    // 0 becomes 1 and 150 becomes 100. Existing data is not encoded again, so the value matters
    // only for a picture that has none yet.
    quality_ = std::clamp(Value, 1, 100);
}

bool TJPEGImage::Grayscale() const { return grayscale_ || (!data_.empty() && grayscaleData_); }

void TJPEGImage::DropDecodedPicture() {
    // Dropped ahead of the early return because Draw() compares the cached scale and output form
    // but not performance_, and would otherwise reuse pixels decoded at the former speed setting.
    drawing_.reset();
    if (data_.empty() || !bitmap_) return;  // a picture without data is the only copy
    bitmap_.reset();
    SetPaletteModified(true);
    Changed(this);
}

void TJPEGImage::SetGrayscale(bool Value) {
    if (grayscale_ == Value) return;
    grayscale_ = Value;
    DropDecodedPicture();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
    if (pixelFormat_ == Value) return;
    pixelFormat_ = Value;
    DropDecodedPicture();
}

void TJPEGImage::SetPerformance(TJPEGPerformance Value) {
    if (performance_ == Value) return;
    performance_ = Value;
    DropDecodedPicture();
}

std::unique_ptr<TBitmap> TJPEGImage::Decode(int ScaleDenom) const {
    JpegDecodeRequest req{};
    req.data = data_.data();
    req.size = data_.size();
    req.fast = performance_ == jpBestSpeed;
    req.width = width_;
    req.height = height_;
    req.scaleDenom = ScaleDenom;
    req.output = DecodeOutput();

    auto bitmap = std::make_unique<TBitmap>();
    // Format and size come before RowPointers(), since changing either can replace the memory the
    // row pointers refer to. The sides must be the scaled ones, to match the rows the decoder
    // writes.
    bitmap->SetPixelFormat(req.output == JpegOutput::Bgr24 ? pf24bit : pf8bit);
    bitmap->SetSize(JpegScaledSide(width_, ScaleDenom), JpegScaledSide(height_, ScaleDenom));
    const std::vector<uint8_t*> rows = RowPointers(*bitmap);
    req.rows = rows.data();
    if (int code = JpegDecode(&req)) RaiseJPEGError(code);

    // Eight-bit pixels are indexes and need a palette. For grey, entry i is the colour (i, i, i),
    // so sample 128 shows as (128, 128, 128). A quantised picture uses the colour table returned
    // in the request, which is why palettes are set after decoding.
    if (req.output == JpegOutput::Gray8) {
        uint8_t grey[256][3];
        for (int i = 0; i < 256; ++i) grey[i][0] = grey[i][1] = grey[i][2] = static_cast<uint8_t>(i);
        SetPaletteEntries(*bitmap, grey, 256);
    } else if (req.output == JpegOutput::Quantized8) {
        SetPaletteEntries(*bitmap, req.colormap, req.colors);
    }
    return bitmap;
}

JpegOutput TJPEGImage::DecodeOutput() const {
    // Grey is tested first, so it wins over jf8Bit: a greyscale file with jf8Bit gives Gray8, and
    // a colour file gives Quantized8. A display of 8 bits or fewer forces the quantised form even
    // for jf24Bit.
    if (grayscaleData_ || grayscale_) return JpegOutput::Gray8;
    if (pixelFormat_ == jf8Bit || DisplayBitsPerPixel() <= 8) return JpegOutput::Quantized8;
    return JpegOutput::Bgr24;
}

void TJPEGImage::DIBNeeded() {
    if (bitmap_ || data_.empty()) return;
    bitmap_ = Decode(1);
    // Once bitmap_ exists DrawingScale() returns 1, so the reduced copy would only take up memory.
    drawing_.reset();
}

void TJPEGImage::JPEGNeeded() {
    if (!data_.empty()) return;
    TBitmap* source = bitmap_.get();
    std::unique_ptr<TBitmap> converted;
    // The encoder is given 24-bit rows. Other formats are converted in a temporary copy, so the
    // picture itself keeps its pixel format; that copy must live until JpegEncode returns.
    if (source && !source->Empty() && source->PixelFormat() != pf24bit) {
        converted = std::make_unique<TBitmap>();
        converted->Assign(source);
        converted->SetPixelFormat(pf24bit);
        source = converted.get();
    }
    std::vector<uint8_t*> rows;
    JpegEncodeRequest req{};
    // An empty picture leaves the request at 0 x 0 without rows, and the code from JpegEncode
    // decides what follows.
    if (source && !source->Empty()) {
        rows = RowPointers(*source);
        req.width = source->Width();
        req.height = source->Height();
    }
    req.rows = rows.data();
    req.quality = quality_;
    req.progressive = progressiveEncoding_;
    const int code = JpegEncode(&req);
    // Frees the encoder's buffer on each way out, including the throw just below and a failed copy
    // into data_; free accepts null.
    struct FreeOutput {
        unsigned char* p;
        ~FreeOutput() { std::free(p); }
    } output{req.out};
    if (code) RaiseJPEGError(code);
    data_.assign(req.out, req.out + req.outSize);
    // From here on the data decides the size, and bitmap_ is no longer the only copy, so a later
    // change of a decode setting may drop it.
    width_ = req.width;
    height_ = req.height;
    grayscaleData_ = false;
}

// Drawn at half its size or less, a picture not yet decoded is decoded for the drawing alone at
// the smallest of 1/2, 1/4 and 1/8 that still covers the rectangle; the picture's own pixels are
// decoded at full size only when something needs them. A quantised 8-bit decode always takes
// the full picture, for its colour table.
int TJPEGImage::DrawingScale(const TRect& Rect) const {
    // A mirrored rectangle has negative extents, but only the size matters here.
    const int w = std::abs(Rect.Right - Rect.Left), h = std::abs(Rect.Bottom - Rect.Top);
    if (bitmap_ || data_.empty() || DecodeOutput() == JpegOutput::Quantized8) return 1;
    // For a 1000 x 800 picture drawn at 200 x 150, 1/2 gives 500 x 400 and 1/4 gives 250 x 200,
    // which both cover it; 1/8 gives a width of 125, too small, so the result is 4.
    int denom = 1;
    while (denom < 8 && JpegScaledSide(width_, denom * 2) >= w && JpegScaledSide(height_, denom * 2) >= h) denom *= 2;
    return denom;
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (const int denom = DrawingScale(Rect); denom > 1) {
        if (!drawing_ || drawingDenom_ != denom || drawingOutput_ != DecodeOutput()) {
            // Releasing the old copy first avoids holding two at once, and if Decode() throws, the
            // null pointer makes the next draw try again rather than trust the old scale and
            // output values.
            drawing_.reset();
            drawing_ = Decode(denom);
            drawingDenom_ = denom;
            drawingOutput_ = DecodeOutput();
        }
        ACanvas->StretchDraw(Rect, drawing_.get());
        return;
    }
    DIBNeeded();
    if (bitmap_ && !bitmap_->Empty()) ACanvas->StretchDraw(Rect, bitmap_.get());
}

}  // namespace glim
