// Header, palette, gamma, transparency, text and end chunks.
#include "png/chunk_types.h"

#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "png/errors.h"
#include "png/limits.h"
#include "png/pngimage.h"

namespace glim {

// Translates PNG chunks between their raw bytes and the image's state: size, pixel format,
// palette, transparent colour and gamma. When reading, the palette and transparency chunks
// interpret their bytes by the header's colour type and bit depth and pass colours through the
// gamma read table. When saving, header, palette and transparency discard their old bytes and
// rebuild them from the image, using the gamma write table for colours. The header has to be saved
// before the other two, since it settles the colour type and depth they consult. The macro gives
// each class the name and factory that its constructor passes on to TChunk.
#define GLIM_DEFINE_CHUNK_CLASS(Name) \
    const TChunkClassInfo Name::Class = {#Name, [](TChunkList* owner) -> TChunk* { return new Name(owner); }};

GLIM_DEFINE_CHUNK_CLASS(TChunkIHDR)
GLIM_DEFINE_CHUNK_CLASS(TChunkPLTE)
GLIM_DEFINE_CHUNK_CLASS(TChunkGAMA)
GLIM_DEFINE_CHUNK_CLASS(TChunkTRNS)
GLIM_DEFINE_CHUNK_CLASS(TChunkTEXT)
GLIM_DEFINE_CHUNK_CLASS(TChunkIEND)
GLIM_DEFINE_CHUNK_CLASS(TChunkIDAT)

namespace {

// Four bytes each for width and height, then five single-byte fields at offsets 8 to 12.
constexpr size_t HeaderSize = 13;

}  // namespace

// ---- IHDR ------------------------------------------------------------------------------------

TChunkIHDR::TChunkIHDR(TChunkList* Owner) : TChunk(Owner, &Class) { ChunkData().SetSize(HeaderSize); }

void TChunkIHDR::Assign(TChunk* Source) {
    TChunk::Assign(Source);
    // The getters and setters use fixed offsets without checking the size, so the data must never
    // be shorter than this. Longer data is kept until SaveToStream cuts it to size.
    if (ChunkData().Size() < int64_t(HeaderSize)) ChunkData().SetSize(HeaderSize);
}

uint32_t TChunkIHDR::GetWidth() const { return ReadBigEndian32(ChunkData().Memory()); }

uint32_t TChunkIHDR::GetHeight() const { return ReadBigEndian32(ChunkData().Memory() + 4); }

void TChunkIHDR::SetWidth(uint32_t Value) {
    WriteBigEndian32(ChunkData().Memory(), Value);
    // When SaveToStream calls this the value comes from the image itself, so the sizes agree and
    // nothing is resized.
    if (TPNGImage* image = GetOwnerImage(); image && uint32_t(image->Width()) != Value)
        image->SetWidth(static_cast<int>(Value));
}

void TChunkIHDR::SetHeight(uint32_t Value) {
    WriteBigEndian32(ChunkData().Memory() + 4, Value);
    if (TPNGImage* image = GetOwnerImage(); image && uint32_t(image->Height()) != Value)
        image->SetHeight(static_cast<int>(Value));
}

uint8_t TChunkIHDR::GetField(int Field) const {
    if (Field < hfBitDepth || Field > hfInterlace) return 0;
    // The field number is an offset from byte 8: hfInterlace, 4, is byte 12.
    return ChunkData().Memory()[8 + Field];
}

void TChunkIHDR::SetField(int Field, uint8_t Value) {
    if (Field < hfBitDepth || Field > hfInterlace) return;
    ChunkData().Memory()[8 + Field] = Value;
}

void TChunkIHDR::SaveToStream(TStream& Stream) {
    TPNGImage* image = GetOwnerImage();
    // Comes before the SetField calls, which write up to the last of these bytes.
    ChunkData().SetSize(HeaderSize);
    // PNG defines only method 0 for compression and for filtering.
    SetField(hfCompression, 0);
    SetField(hfFilter, 0);
    SetField(hfInterlace, image && image->Interlaced() ? 1 : 0);
    if (image) {
        SetWidth(static_cast<uint32_t>(image->Width()));
        SetHeight(static_cast<uint32_t>(image->Height()));
        uint8_t depth = 8;
        uint8_t colorType = 3;
        switch (image->PixelFormat()) {
            case pf1bit:
                depth = 1;
                break;
            case pf4bit:
                depth = 4;
                break;
            case pf8bit:
                break;
            default:
                // Changes the caller's image, not a copy, so that the pixels match the header. The
                // depth stays 8, which with three samples makes the 24 bits.
                image->SetPixelFormat(pf24bit);
                colorType = 2;
        }
        SetField(hfBitDepth, depth);
        SetField(hfColorType, colorType);
    }
    TChunk::SaveToStream(Stream);
}

// ---- PLTE ------------------------------------------------------------------------------------

TChunkPLTE::TChunkPLTE(TChunkList* Owner) : TChunk(Owner, &Class) {}

TChunkPLTE::~TChunkPLTE() {
    if (paletteHandle_) DeleteObject(paletteHandle_);
}

namespace {

// Null when the image has no gamma chunk, and Through then passes values unchanged. The table
// belongs to the gamma chunk; callers do not free it.
const uint8_t* GammaReadTable(const TChunk& chunk) {
    TChunkGAMA* gamma = chunk.FindGammaChunk();
    return gamma ? gamma->ReadTable() : nullptr;
}

const uint8_t* GammaWriteTable(const TChunk& chunk) {
    TChunkGAMA* gamma = chunk.FindGammaChunk();
    return gamma ? gamma->WriteTable() : nullptr;
}

inline uint8_t Through(const uint8_t* table, uint8_t v) { return table ? table[v] : v; }

}  // namespace

void SpreadTwoBitPalette(TMaxLogPalette& Palette) {
    // A 2-bit value v is stored as 5v, and 5v % 4 is v again: value 2 becomes index 10, which
    // repeats entry 2. Entries 0 to 3 must be filled in beforehand.
    for (int i = 4; i < 16; ++i) Palette.palPalEntry[i] = Palette.palPalEntry[i % 4];
    Palette.palNumEntries = 16;
}

HPALETTE TChunkPLTE::BuildPalette() {
    if (paletteHandle_) {
        DeleteObject(paletteHandle_);
        // Cleared at once, because the checks below can raise, and the destructor would then
        // delete the same handle a second time.
        paletteHandle_ = 0;
    }
    const std::vector<uint8_t>& data = ChunkData().Bytes();
    // The data must be whole red, green and blue triples: 6 bytes are two colours, while 7 bytes
    // or none at all are refused.
    if (data.empty() || data.size() % 3 != 0) RaisePNGError(SPNGInvalidPalette);
    const uint8_t* table = GammaReadTable(*this);
    // Entries past what the pixels can index (at most the 256 a palette holds) are dropped.
    const uint8_t depth = HeaderChunk()->BitDepth();
    const size_t most = depth == 1 ? 2 : depth == 2 || depth == 4 ? 16 : MaxPaletteEntries;
    // For example, 30 bytes hold ten colours, but a 1-bit picture takes only the first two.
    const int n = static_cast<int>(std::min(data.size() / 3, most));
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    for (int i = 0; i < n; ++i) {
        pal.palPalEntry[i] = PALETTEENTRY{Through(table, data[3 * i]), Through(table, data[3 * i + 1]),
                                          Through(table, data[3 * i + 2]), 0};
    }
    pal.palNumEntries = static_cast<uint16_t>(n);
    // A 2-bit picture lands in a 4-bit bitmap with its values v at 5v: entries 0 to 3 are
    // repeated over all 16, whatever the length of the file's palette.
    if (depth == 2) {
        // A palette shorter than four colours is filled up with black first, so that the spread
        // copies defined entries. With two colours, entries 2 and 3 become black, and so do 6, 7
        // and the later repeats.
        for (int i = n; i < 4; ++i) pal.palPalEntry[i] = PALETTEENTRY{};
        SpreadTwoBitPalette(pal);
    }
    paletteHandle_ = CreatePalette(&pal);
    return paletteHandle_;
}

void TChunkPLTE::SaveToStream(TStream& Stream) {
    std::vector<uint8_t>& data = ChunkData().Bytes();
    data.clear();
    TPNGImage* image = GetOwnerImage();
    // Without an image the data stays empty and no chunk is written.
    if (!image) return;
    const bool indexed = HeaderChunk()->ColorType() == 3;
    const HPALETTE palette = image->Palette();
    PALETTEENTRY entries[MaxPaletteEntries] = {};
    unsigned count = 0;
    if (palette) {
        // A palette picture may not list more colours than its pixels can index.
        const unsigned most = indexed ? 1u << std::min<uint8_t>(HeaderChunk()->BitDepth(), 8) : MaxPaletteEntries;
        // With depth 4 the limit is 1 << 4, or 16 colours; an RGB picture may list up to the full
        // size of the array.
        count = GetPaletteEntries(palette, 0, std::min<unsigned>(most, MaxPaletteEntries), entries);
    }
    // A palette picture always has a palette chunk: an empty bitmap has no colours, so one black entry.
    if (count == 0) {
        if (!indexed) return;
        // The array was zeroed above, so entry 0 is the black one.
        count = 1;
    }
    const uint8_t* table = GammaWriteTable(*this);
    data.reserve(3 * count);
    for (unsigned i = 0; i < count; ++i) {
        data.push_back(Through(table, entries[i].peRed));
        data.push_back(Through(table, entries[i].peGreen));
        data.push_back(Through(table, entries[i].peBlue));
    }
    TChunk::SaveToStream(Stream);
}

// ---- gAMA ------------------------------------------------------------------------------------

TChunkGAMA::TChunkGAMA(TChunkList* Owner) : TChunk(Owner, &Class) { SetGamma(1); }

uint32_t TChunkGAMA::GetGamma() const {
    // Data too short for a value reads as 0, the value CheckGamma refuses.
    return ChunkData().Bytes().size() >= 4 ? ReadBigEndian32(ChunkData().Memory()) : 0;
}

void TChunkGAMA::SetGamma(uint32_t Value) {
    // Grows short data but never cuts long data, so a chunk of more than four bytes still fails
    // HoldsGamma after this.
    if (ChunkData().Size() < 4) ChunkData().SetSize(4);
    WriteBigEndian32(ChunkData().Memory(), Value);
}

bool TChunkGAMA::HoldsGamma() const { return ChunkData().Bytes().size() == 4; }

void TChunkGAMA::DataRead(uint32_t Length) { ChunkData().SetSize(Length); }

void TChunkGAMA::ApplyToImage() {
    if (HoldsGamma()) CheckGamma(GetGamma());
}

void TChunkGAMA::SaveToStream(TStream& Stream) {
    if (HoldsGamma()) CheckGamma(GetGamma());
    TChunk::SaveToStream(Stream);
}

void TChunkGAMA::Assign(TChunk* Source) {
    TChunk::Assign(Source);
    if (auto* gamma = dynamic_cast<TChunkGAMA*>(Source); gamma && gamma != this) {
        // Each chunk owns its tables, so the contents are copied, not the pointer. If the source
        // has none, this chunk keeps its allocation, but the flag copied below is false and the
        // tables are rebuilt on next use.
        if (gamma->tables_) {
            if (!tables_) tables_ = std::make_unique<TGammaTables>();
            *tables_ = *gamma->tables_;
        }
        tablesGamma_ = gamma->tablesGamma_;
        tablesBuilt_ = gamma->tablesBuilt_;
    }
}

const TGammaTables& TChunkGAMA::Tables() {
    const uint32_t raw = GetGamma();
    // Comparing with the raw value catches every change to the data, whether by SetGamma, reading
    // or Assign, without those having to reset anything.
    if (!tablesBuilt_ || tablesGamma_ != raw) {
        // Lowered before building: if the build throws, half-written tables are not taken for good
        // ones, even when the gamma later returns to its former value.
        tablesBuilt_ = false;
        if (!tables_) tables_ = std::make_unique<TGammaTables>();
        BuildGammaTables(raw, *tables_);
        tablesGamma_ = raw;
        tablesBuilt_ = true;
    }
    return *tables_;
}

const uint8_t* TChunkGAMA::ReadTable() { return Tables().Read; }

const uint8_t* TChunkGAMA::WriteTable() { return Tables().Write; }

// ---- tRNS ------------------------------------------------------------------------------------

TChunkTRNS::TChunkTRNS(TChunkList* Owner) : TChunk(Owner, &Class) {}

// Three samples of two bytes each, high byte first, whatever the picture's bit depth.
bool TChunkTRNS::HoldsRGBColor() const { return ChunkData().Bytes().size() >= 6; }

TColor TChunkTRNS::GetTransparentColor() {
    TChunkIHDR* header = HeaderChunk();
    if (header->ColorType() != 2) RaisePNGError(SPNGNotRGBTransparency);
    if (!HoldsRGBColor()) RaisePNGError(SPNGCorruptedData);
    const uint8_t* d = ChunkData().Memory();
    // Reduced to 8 bits as the picture's samples are: the high byte of 16-bit samples.
    const int low = header->BitDepth() == 16 ? 0 : 1;
    const uint8_t* table = GammaReadTable(*this);
    // At depth 8 the value sits in the low byte of each pair: 0, 255, 0, 128, 0, 16 gives red 255,
    // green 128 and blue 16 before gamma. At depth 16 the bytes at 0, 2 and 4 are taken.
    return RGB(Through(table, d[low]), Through(table, d[2 + low]), Through(table, d[4 + low]));
}

void TChunkTRNS::SaveToStream(TStream& Stream) {
    std::vector<uint8_t>& data = ChunkData().Bytes();
    data.clear();
    TPNGImage* image = GetOwnerImage();
    // The colour type is the one the header chunk holds now, so a palette picture ends here with
    // empty data and no chunk.
    if (!image || HeaderChunk()->ColorType() != 2) return;
    const TColor color = ColorToRGB(image->TransparentColor());
    const uint8_t* table = GammaWriteTable(*this);
    // The high bytes are 0 because RGB pictures are saved with 8-bit samples.
    data = {0, Through(table, GetRValue(color)), 0, Through(table, GetGValue(color)), 0,
            Through(table, GetBValue(color))};
    TChunk::SaveToStream(Stream);
}

// ---- tEXt, IEND, IDAT ------------------------------------------------------------------------

TChunkTEXT::TChunkTEXT(TChunkList* Owner) : TChunk(Owner, &Class) {
    // Letter case matters in PNG chunk types: the small first letter marks a chunk that readers
    // may ignore.
    SetChunkType(MakeChunkType("tEXt"));
    ChunkData().SetSize(2);
}

TChunkIEND::TChunkIEND(TChunkList* Owner) : TChunk(Owner, &Class) {}

TChunkIDAT::TChunkIDAT(TChunkList* Owner) : TChunk(Owner, &Class) {}

}  // namespace glim
