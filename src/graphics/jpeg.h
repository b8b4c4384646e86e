// The JPEG graphic over libjpeg: holds a JPEG file's data, decodes it into a bitmap when the
// picture is needed and encodes a bitmap when there is no data to save.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/graphic.h"

namespace glim {

enum class JpegOutput;

GLIM_EXCEPTION_CLASS(EJPEG, EInvalidGraphic)

// The platform's texts; %d is libjpeg's message code.
inline constexpr const char* SJPEGError = "JPEG error #%d";
inline constexpr const char* SChangeJPGSize = "Unable to change the size of a JPEG image";

enum TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };
enum TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };

// 1 (smallest file) to 100 (best picture).
using TJPEGQualityRange = int;
inline constexpr TJPEGQualityRange JPEGDefaultQuality = 90;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    const char* ClassName() const override { return "TJPEGImage"; }

    // From another JPEG graphic: its data, picture and settings. From a bitmap: a copy of the
    // picture, encoded when it is saved. None empties. Others: EConvertError.
    void Assign(TPersistent* Source) override;

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // The size comes from the data: EInvalidGraphicOperation "Unable to change the size of a
    // JPEG image".
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // The decoded picture's palette (8 bits), 0 before decoding or for 24 bits.
    HPALETTE Palette() override;

    // Takes the rest of the stream as the JPEG data and reads its header; a stream that holds
    // no JPEG raises EJPEG "JPEG error #%d" and leaves the graphic as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes the JPEG data, encoding the picture first when it has none.
    void SaveToStream(TStream& Stream) override;

    // Encoding of a picture that has no data yet: quality and progressive scans.
    TJPEGQualityRange CompressionQuality() const { return quality_; }
    void SetCompressionQuality(TJPEGQualityRange Value);  // kept within 1 .. 100
    bool ProgressiveEncoding() const { return progressiveEncoding_; }
    void SetProgressiveEncoding(bool Value) { progressiveEncoding_ = Value; }

    // Decoding: greyscale output, 8 bits with a palette, speed against quality. Changing one
    // drops a decoded picture that came from data, so it is decoded again with the new setting.
    bool Grayscale() const;  // also true for data that is greyscale itself
    void SetGrayscale(bool Value);
    TJPEGPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TJPEGPixelFormat Value);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance Value);

    // Decodes the data into the picture when that has not happened; EJPEG on damaged data.
    void DIBNeeded();
    // Encodes the picture into data when there is none; EJPEG when libjpeg refuses.
    void JPEGNeeded();

protected:
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    // To a bitmap: the decoded picture.
    void AssignTo(TPersistent* Dest) override;

private:
    void Clear();
    void DropDecodedPicture();
    std::unique_ptr<TBitmap> Decode(int ScaleDenom) const;
    JpegOutput DecodeOutput() const;
    int DrawingScale(const TRect& Rect) const;

    std::vector<uint8_t> data_;       // the JPEG file, empty when the picture came from a bitmap
    std::unique_ptr<TBitmap> bitmap_;  // the picture; null until decoded or assigned
    // A scaled-down decode for drawing small while the picture itself is not decoded.
    std::unique_ptr<TBitmap> drawing_;
    int drawingDenom_ = 1;
    JpegOutput drawingOutput_{};
    int width_ = 0;                    // of the data
    int height_ = 0;
    bool grayscaleData_ = false;
    TJPEGQualityRange quality_ = JPEGDefaultQuality;
    bool progressiveEncoding_ = false;
    bool grayscale_ = false;
    TJPEGPixelFormat pixelFormat_ = jf24Bit;
    TJPEGPerformance performance_ = jpBestQuality;
};

}  // namespace glim
