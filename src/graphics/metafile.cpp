// Metafiles are played through Debian's libraries: libemf2svg turns an enhanced metafile into
// SVG, libwmf's SVG device does the same for a Windows metafile, and librsvg draws the SVG
// into a buffer with an alpha channel, which is laid over the canvas where the metafile
// painted. Our own code checks the file's frame before a library sees it: the header, and
// every record's size against the file (with libuemf's record checks for EMF records).
#include "graphics/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <uemf_safe.h>
extern "C" {
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

#include "base/exceptions.h"
#include "base/memory.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"

namespace glim {

// The metafile as SVG, and the box of SVG units that its picture frame covers.
struct TMetafile::Document {
    std::vector<uint8_t> file;
    RsvgHandle* svg = nullptr;
    double svgWidth = 0, svgHeight = 0;  // the SVG's own size, in its units
    double boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    mutable std::mutex drawing;  // one SVG handle draws for one caller at a time

    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (svg) g_object_unref(svg);
    }
};

namespace {

constexpr int ScreenPixelsPerInch = 96;
constexpr int HundredthMMPerInch = 2540;

constexpr uint32_t EmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr size_t EmfHeaderSize = 88;
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr size_t PlaceableSize = 22;
constexpr size_t WmfHeaderSize = 18;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidMetafile); }

// Little-endian fields (the C libraries' headers take the usual names for macros).
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | (uint32_t(Le16(p + 2)) << 16); }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(Le16(p)); }

bool IsEnhanced(const std::vector<uint8_t>& f) {
    return f.size() >= EmfHeaderSize && Le32(&f[0]) == EMR_HEADER && Le32(&f[40]) == EmfSignature;
}

// ---- SVG -------------------------------------------------------------------------------------

void ParseSvg(TMetafile::Document& doc, const char* text, size_t size) {
    GError* error = nullptr;
    doc.svg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text), size, &error);
    if (error) g_error_free(error);
    if (!doc.svg) Invalid();
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(doc.svg, &w, &h) || !(w > 0) || !(h > 0)) Invalid();
    doc.svgWidth = w;
    doc.svgHeight = h;
}

// ---- enhanced metafiles ----------------------------------------------------------------------

struct EmfSize {
    int mmWidth, mmHeight;
};

// Checks the header and every record up to the end-of-file record.
// A part of the header, count units of unitSize bytes at offset, lies within its size (none
// when count is 0).
void CheckHeaderPart(uint32_t headerSize, uint32_t offset, uint32_t count, uint32_t unitSize) {
    if (count == 0) return;
    if (offset < EmfHeaderSize || offset > headerSize || count > (headerSize - offset) / unitSize) Invalid();
}

void CheckEmfRecords(const std::vector<uint8_t>& f) {
    const uint32_t headerSize = Le32(&f[4]);
    if (headerSize < EmfHeaderSize) Invalid();
    size_t at = 0;
    for (;;) {
        if (f.size() - at < 8) Invalid();
        const uint32_t type = Le32(&f[at]);
        const uint32_t size = Le32(&f[at + 4]);
        if (size < 8 || size % 4 != 0 || size > f.size() - at) Invalid();
        if ((at == 0) != (type == EMR_HEADER)) Invalid();
        if (!U_emf_record_safe(reinterpret_cast<const char*>(&f[at]))) Invalid();
        if (at == 0) {
            // The description (UTF-16) and the pixel format lie within the header; the record
            // checks leave them alone. A player reads the description wherever its offset
            // points, whatever its length, up to a null (see LoadEnhanced).
            const uint32_t description = Le32(&f[60]), descriptionAt = Le32(&f[64]);
            if (descriptionAt != 0) CheckHeaderPart(headerSize, descriptionAt, std::max<uint32_t>(description, 1), 2);
            else if (description != 0) Invalid();
            if (headerSize >= 100) CheckHeaderPart(headerSize, Le32(&f[92]), Le32(&f[88]), 1);
        }
        if (type == EMR_EOF) return;
        at += size;
    }
}

void LoadEnhanced(TMetafile::Document& doc, EmfSize& size) {
    const std::vector<uint8_t>& f = doc.file;
    CheckEmfRecords(f);
    const int32_t bounds[4] = {I32(&f[8]), I32(&f[12]), I32(&f[16]), I32(&f[20])};
    const int32_t frame[4] = {I32(&f[24]), I32(&f[28]), I32(&f[32]), I32(&f[36])};
    // Pixels of the reference device a hundredth of a millimetre (96 an inch when it gives none).
    const int32_t device[2] = {I32(&f[72]), I32(&f[76])};
    const int32_t mm[2] = {I32(&f[80]), I32(&f[84])};
    double scale[2];
    for (int i = 0; i < 2; ++i)
        scale[i] = device[i] > 0 && mm[i] > 0 ? double(device[i]) / (mm[i] * 100.0)
                                              : double(ScreenPixelsPerInch) / HundredthMMPerInch;
    const int64_t frameW = int64_t(frame[2]) - frame[0];
    const int64_t frameH = int64_t(frame[3]) - frame[1];
    double fx, fy, fw, fh;  // the frame in reference pixels
    if (frameW > 0 && frameH > 0 && frameW <= INT32_MAX && frameH <= INT32_MAX) {
        fx = frame[0] * scale[0];
        fy = frame[1] * scale[1];
        fw = double(frameW) * scale[0];
        fh = double(frameH) * scale[1];
        size = {static_cast<int>(frameW), static_cast<int>(frameH)};
    } else {
        // No frame: the bounds of the drawing, in reference pixels.
        const int64_t w = int64_t(bounds[2]) - bounds[0] + 1;
        const int64_t h = int64_t(bounds[3]) - bounds[1] + 1;
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) Invalid();
        fx = bounds[0];
        fy = bounds[1];
        fw = double(w);
        fh = double(h);
        size = {static_cast<int>(std::min(fw / scale[0], double(INT32_MAX))),
                static_cast<int>(std::min(fh / scale[1], double(INT32_MAX)))};
    }
    if (size.mmWidth <= 0 || size.mmHeight <= 0) Invalid();

    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = false;
    char* svg = nullptr;
    size_t svgSize = 0;
    // Two null characters after the file end the header's strings for the player, which
    // looks for them past their length.
    std::vector<char> contents(f.begin(), f.end());
    contents.resize(f.size() + 4, 0);
    const int done = emf2svg(contents.data(), f.size(), &svg, &svgSize, &options);
    struct Freed {
        char* p;
        ~Freed() { std::free(p); }
    } freed{svg};
    if (!done || svg == nullptr || svgSize == 0) Invalid();
    ParseSvg(doc, svg, svgSize);
    // The SVG starts at the top left corner of the drawing's bounds.
    doc.boxX = fx - bounds[0];
    doc.boxY = fy - bounds[1];
    doc.boxWidth = fw;
    doc.boxHeight = fh;
}

// ---- Windows metafiles -----------------------------------------------------------------------

// libwmf allocates through these, under the picture-memory ceiling for all its blocks.
struct WmfMemory {
    uint64_t used = 0;
};
constexpr size_t BlockHeader = 16;

void* WmfAlloc(void* context, size_t size) {
    auto* memory = static_cast<WmfMemory*>(context);
    if (size > PictureMemoryLimit() || memory->used + size > PictureMemoryLimit()) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size + BlockHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory->used += size;
    return block + BlockHeader;
}

void WmfFree(void* context, void* p) {
    if (!p) return;
    uint8_t* block = static_cast<uint8_t*>(p) - BlockHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<WmfMemory*>(context)->used -= size;
    std::free(block);
}

void* WmfRealloc(void* context, void* p, size_t size) {
    if (!p) return WmfAlloc(context, size);
    size_t old;
    std::memcpy(&old, static_cast<uint8_t*>(p) - BlockHeader, sizeof old);
    void* fresh = WmfAlloc(context, size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, p, std::min(old, size));
    WmfFree(context, p);
    return fresh;
}

// A device-independent bitmap of the given bytes: its header and colour table fit, and so do
// its rows unless they are compressed, when its size stays within the picture-memory ceiling.
bool DibFits(const uint8_t* p, uint64_t bytes, int64_t rows) {
    if (bytes < 12) return false;
    const uint32_t headerSize = Le32(p);
    int64_t width, height;
    uint32_t bits, compression = 0, used = 0, entry = 4;
    if (headerSize == 12) {
        width = Le16(p + 4);
        height = Le16(p + 6);
        bits = Le16(p + 10);
        entry = 3;
    } else if (headerSize >= 40 && headerSize <= bytes) {
        width = I32(p + 4);
        height = std::abs(int64_t(I32(p + 8)));
        bits = Le16(p + 14);
        compression = Le32(p + 16);
        used = Le32(p + 32);
    } else {
        return false;
    }
    if (width <= 0 || height <= 0 || bits == 0 || bits > 32) return false;
    uint64_t colors = bits <= 8 ? (used != 0 ? used : 1u << bits) : used;
    if (bits <= 8 && colors > 256) return false;
    if (compression == 3 && headerSize == 40) colors += 3;  // the three colour masks
    if (colors > bytes || headerSize + colors * entry > bytes) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (compression == 1 || compression == 2) return pixels <= PictureMemoryLimit();
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t needed = rowBytes * uint64_t(rows >= 0 ? std::min(rows, height) : height);
    return needed <= bytes - headerSize - colors * entry;
}

// Where the records that carry a device-independent bitmap keep it: the offset from the first
// parameter, for the function; -1 for other records.
int64_t DibOffset(uint16_t function, uint64_t paramBytes) {
    switch (function) {
        case 0x0F43: return 22;                      // STRETCHDIB
        case 0x0B41: return paramBytes > 22 ? 20 : -1;  // DIBSTRETCHBLT, unless it has no bitmap
        case 0x0940: return paramBytes > 18 ? 16 : -1;  // DIBBITBLT, likewise
        case 0x0D33: return 18;                      // SETDIBTODEV
        case 0x0142: return 4;                       // DIBCREATEPATTERNBRUSH
        default: return -1;
    }
}

// Checks the placeable header (when there is one), the metafile header, every record's size
// up to the end-of-file record and the bitmaps records carry. Gives the size of the file up
// to the end of that record, which is all the player is given to read.
size_t CheckWmfRecords(const std::vector<uint8_t>& f, bool placeable) {
    size_t at = 0;
    if (placeable) {
        if (f.size() < PlaceableSize) Invalid();
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum ^= Le16(&f[i]);
        if (sum != Le16(&f[20]) || Le16(&f[14]) == 0) Invalid();
        at = PlaceableSize;
    }
    if (f.size() - at < WmfHeaderSize) Invalid();
    const uint16_t type = Le16(&f[at]);
    const uint16_t version = Le16(&f[at + 4]);
    if ((type != 1 && type != 2) || Le16(&f[at + 2]) != 9 || (version != 0x0100 && version != 0x0300)) Invalid();
    at += WmfHeaderSize;
    for (;;) {
        if (f.size() - at < 6) Invalid();
        const uint64_t bytes = uint64_t(Le32(&f[at])) * 2;
        if (bytes < 6 || bytes > f.size() - at) Invalid();
        const uint16_t function = Le16(&f[at + 4]);
        if (function == 0) {  // end of file
            if (bytes != 6) Invalid();
            return at + 6;
        }
        const uint64_t paramBytes = bytes - 6;
        const int64_t dib = DibOffset(function, paramBytes);
        if (dib >= 0) {
            // A device-independent bitmap set to the device has only its scan lines.
            const int64_t rows = function == 0x0D33 && paramBytes >= 4 ? Le16(&f[at + 8]) : -1;
            if (uint64_t(dib) > paramBytes || !DibFits(&f[at + 6 + dib], paramBytes - dib, rows)) Invalid();
        }
        at += bytes;
    }
}

// libwmf's SVG leaves out the namespace of its image links, and gives images their place
// twice (their rectangle and a transform of the same): the transforms go, the namespace comes.
std::string MendWmfSvg(std::string svg) {
    const size_t root = svg.find("<svg");
    if (root == std::string::npos) Invalid();
    if (svg.find("xmlns:xlink", root) == std::string::npos)
        svg.insert(root + 4, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    for (size_t at = svg.find("<image"); at != std::string::npos; at = svg.find("<image", at + 1)) {
        const size_t end = svg.find('>', at);
        if (end == std::string::npos) break;
        const size_t t = svg.find("transform=\"", at);
        if (t == std::string::npos || t > end) continue;
        const size_t close = svg.find('"', t + 11);
        if (close == std::string::npos || close > end) continue;
        svg.erase(t, close + 1 - t);
    }
    return svg;
}

void LoadWindows(TMetafile::Document& doc, int& mmWidth, int& mmHeight, uint16_t& inch) {
    const std::vector<uint8_t>& f = doc.file;
    const bool placeable = f.size() >= 4 && Le32(&f[0]) == PlaceableKey;
    const size_t end = CheckWmfRecords(f, placeable);

    WmfMemory memory;
    wmfAPI_Options options{};
    options.context = &memory;
    options.malloc = WmfAlloc;
    options.realloc = WmfRealloc;
    options.free = WmfFree;
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR |
                                WMF_OPT_NO_DEBUG;
    wmfAPI* api = nullptr;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api) wmf_api_destroy(api);
        Invalid();
    }
    struct Destroyed {
        wmfAPI* api;
        ~Destroyed() { wmf_api_destroy(api); }
    } destroyed{api};

    std::vector<uint8_t> input(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(end));
    wmfD_Rect bbox{};
    if (wmf_mem_open(api, input.data(), static_cast<long>(input.size())) != wmf_E_None) Invalid();
    if (wmf_scan(api, 0, &bbox) != wmf_E_None) Invalid();
    double widthInches, heightInches;
    if (placeable) {
        // The header's box, in the points the player works in.
        inch = Le16(&f[14]);
        const int left = I16(&f[6]), top = I16(&f[8]), right = I16(&f[10]), bottom = I16(&f[12]);
        if (right <= left || bottom <= top) Invalid();
        widthInches = double(right - left) / inch;
        heightInches = double(bottom - top) / inch;
        bbox.TL = {float(left * 72.0 / inch), float(top * 72.0 / inch)};
        bbox.BR = {float(right * 72.0 / inch), float(bottom * 72.0 / inch)};
        mmWidth = MulDiv(right - left, HundredthMMPerInch, inch);
        mmHeight = MulDiv(bottom - top, HundredthMMPerInch, inch);
    } else {
        widthInches = (bbox.BR.x - bbox.TL.x) / 72.0;
        heightInches = (bbox.BR.y - bbox.TL.y) / 72.0;
        mmWidth = static_cast<int>(std::lround(widthInches * HundredthMMPerInch));
        mmHeight = static_cast<int>(std::lround(heightInches * HundredthMMPerInch));
    }
    if (!(widthInches > 0) || !(heightInches > 0) || mmWidth <= 0 || mmHeight <= 0) Invalid();

    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    if (!device->out) Invalid();
    device->Description = const_cast<char*>("");
    device->bbox = bbox;
    device->width = static_cast<unsigned>(std::max(1.0, std::ceil(widthInches * ScreenPixelsPerInch)));
    device->height = static_cast<unsigned>(std::max(1.0, std::ceil(heightInches * ScreenPixelsPerInch)));
    device->flags |= WMF_SVG_INLINE_IMAGES;
    const wmf_error_t played = wmf_play(api, 0, &bbox);
    char* svg = nullptr;
    unsigned long svgSize = 0;
    wmf_stream_destroy(api, device->out, &svg, &svgSize);
    if (played != wmf_E_None || svg == nullptr || svgSize == 0) Invalid();
    const std::string mended = MendWmfSvg(std::string(svg, svgSize));
    ParseSvg(doc, mended.data(), mended.size());
    doc.boxX = 0;
    doc.boxY = 0;
    doc.boxWidth = doc.svgWidth;
    doc.boxHeight = doc.svgHeight;
}

// ---- drawing ---------------------------------------------------------------------------------

// Lays the premultiplied pixels over the canvas's area: each pixel the metafile touched is
// blended, the others are not written at all.
void Composite(TCanvas* canvas, const TRect& area, cairo_surface_t* picture) {
    const int w = area.Width(), h = area.Height();
    const uint8_t* pixels = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);

    TBitmap under;
    under.SetPixelFormat(pf24bit);
    under.SetSize(w, h);
    BitBlt(under.Canvas()->Handle(), 0, 0, w, h, canvas->Handle(), area.Left, area.Top, SRCCOPY);
    const size_t maskStride = ((w + 15) / 16) * 2;
    std::vector<uint8_t> mask(maskStride * h, 0);
    bool painted = false;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * stride);
        uint8_t* dst = under.ScanLine(y);
        for (int x = 0; x < w; ++x, dst += 3) {
            const uint32_t p = src[x];
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            painted = true;
            mask[y * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            const uint32_t keep = 255 - a;
            dst[0] = static_cast<uint8_t>((p & 0xFF) + (dst[0] * keep + 127) / 255);
            dst[1] = static_cast<uint8_t>(((p >> 8) & 0xFF) + (dst[1] * keep + 127) / 255);
            dst[2] = static_cast<uint8_t>(((p >> 16) & 0xFF) + (dst[2] * keep + 127) / 255);
        }
    }
    if (!painted) return;
    const HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, mask.data());
    MaskBlt(canvas->Handle(), area.Left, area.Top, w, h, under.Canvas()->Handle(), 0, 0, maskBitmap, 0, 0,
            MAKEROP4(SRCCOPY, DSTCOPY));
    DeleteObject(maskBitmap);
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        document_.reset();
        mmWidth_ = mmHeight_ = 0;
        enhanced_ = false;
        inch_ = 0;
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TMetafile*>(Source)) {
        if (other == this) return;
        document_ = other->document_;
        mmWidth_ = other->mmWidth_;
        mmHeight_ = other->mmHeight_;
        enhanced_ = other->enhanced_;
        inch_ = other->inch_;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

int TMetafile::Width() const { return MulDiv(mmWidth_, ScreenPixelsPerInch, HundredthMMPerInch); }
int TMetafile::Height() const { return MulDiv(mmHeight_, ScreenPixelsPerInch, HundredthMMPerInch); }
void TMetafile::SetWidth(int Value) { SetMMWidth(MulDiv(Value, HundredthMMPerInch, ScreenPixelsPerInch)); }
void TMetafile::SetHeight(int Value) { SetMMHeight(MulDiv(Value, HundredthMMPerInch, ScreenPixelsPerInch)); }

void TMetafile::SetMMWidth(int Value) {
    if (Value == mmWidth_) return;
    mmWidth_ = Value;
    Changed(this);
}

void TMetafile::SetMMHeight(int Value) {
    if (Value == mmHeight_) return;
    mmHeight_ = Value;
    Changed(this);
}

void TMetafile::LoadFromStream(TStream& Stream) {
    auto doc = std::make_shared<Document>();
    const int64_t size = Stream.Size() - Stream.Position();
    if (size <= 0) Invalid();
    CheckPictureSize(static_cast<uint64_t>(size));
    doc->file.resize(static_cast<size_t>(size));
    Stream.ReadBuffer(doc->file.data(), size);
    int mmWidth = 0, mmHeight = 0;
    uint16_t inch = 0;
    const bool enhanced = IsEnhanced(doc->file);
    if (enhanced) {
        EmfSize emf{};
        LoadEnhanced(*doc, emf);
        mmWidth = emf.mmWidth;
        mmHeight = emf.mmHeight;
    } else {
        LoadWindows(*doc, mmWidth, mmHeight, inch);
    }
    document_ = std::move(doc);
    mmWidth_ = mmWidth;
    mmHeight_ = mmHeight;
    enhanced_ = enhanced;
    inch_ = inch;
    Changed(this);
}

void TMetafile::SaveToStream(TStream& Stream) {
    if (document_) Stream.WriteBuffer(document_->file.data(), static_cast<int64_t>(document_->file.size()));
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!document_ || Rect.IsEmpty()) return;
    TRect area;
    if (!IntersectRect(area, Rect, ACanvas->ClipRect())) return;
    CheckedPictureSize(static_cast<uint64_t>(area.Width()), static_cast<uint64_t>(area.Height()), 4);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.Width(), area.Height());
    struct Destroyed {
        cairo_surface_t* s;
        ~Destroyed() { cairo_surface_destroy(s); }
    } destroyed{picture};
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) throw EOutOfMemory(SOutOfMemory);
    const Document& doc = *document_;
    {
        std::lock_guard guard(doc.drawing);
        cairo_t* cr = cairo_create(picture);
        // A point of a metafile is the middle of its device pixel, where SVG takes a corner.
        cairo_translate(cr, Rect.Left - area.Left + 0.5, Rect.Top - area.Top + 0.5);
        cairo_scale(cr, Rect.Width() / doc.boxWidth, Rect.Height() / doc.boxHeight);
        cairo_translate(cr, -doc.boxX, -doc.boxY);
        const RsvgRectangle viewport{0, 0, doc.svgWidth, doc.svgHeight};
        GError* error = nullptr;
        rsvg_handle_render_document(doc.svg, cr, &viewport, &error);
        if (error) g_error_free(error);  // what was drawn before the failure stays
        cairo_destroy(cr);
    }
    cairo_surface_flush(picture);
    ACanvas->Changing();
    Composite(ACanvas, area, picture);
    ACanvas->Changed();
}

}  // namespace glim
