/*
 * Checks the chunk layer of the PNG code: the error texts, the registry that ties four-letter
 * types to chunk classes, single chunks, and the list that reads and holds them. Input is built as
 * bytes by Chunk, wrapped by StreamOf and fed to ReadChunk, while SaveBytes gives the way back.
 * Lists are constructed with nullptr, so no image is involved. Many failures share one exception
 * class, so they are told apart by message text through MessageOf and PNGText.
 */
#include <gtest/gtest.h>

#include "png/chunk_types.h"
#include "png/chunks.h"
#include "png/errors.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;

// The texts users and callers see, typos included, with the common prefix.
TEST(PNGErrors, TextsAsTheyStand) {
    // The comparison is exact, down to the trailing space of SPNGCorruptedData and the double
    // space in "is  out of range". Tidying a text on one side alone breaks the test.
    const std::pair<const char*, const char*> texts[] = {
        {SPNGInvalidFileHeader, "Invalid Portable Graphics Network image, it has an invalid file header."},
        {SPNGUnknownCriticalChunk,
         "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder."},
        {SPNGCorruptedData, "Can't read the PNG image, it has corrupted data. "},
        {SPNGNoHeaderChunk, "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk."},
        {SPNGNoImageData, "The current image being loaded has no data and could not be loaded."},
        {SPNGChunkIndexOutOfRange, "The chunk index especified is out of the range."},
        {SPNGChunkClassIndexOutOfRange, "The chunk class index especified is  out of range."},
        {SPNGChunkNotInList, "The especified chunk is not inside the chunk list containing the method being used. The "
                             "funcion could not be completed."},
        {SPNGInvalidPalette, "The current image being loaded has an invalid palette!"},
        {SPNGNotRGBTransparency,
         "Can not get transparency information because the current image color type is not RGB (value 3)"},
        {SPNGUnknownColorType, "Could not read the image because it has an unknown color type."},
        {SPNGMissingPalette, "The current image requeries a palette but it is not avaliable."},
        {SPNGUnknownInterlace, "The image has an unknown interlace method."},
        {SPNGUnknownFilter, "The image could not be loaded because it uses an unknown set of filter types."},
    };
    for (const auto& [constant, text] : texts) {
        EXPECT_STREQ(constant, text);
        EXPECT_EQ(MessageOf<EPNGImageException>([&] { RaisePNGError(constant); }),
                  std::string("Portable Graphics Network format handler error\r\n\r\n") + text);
    }
}

TEST(ChunkRegistry, HoldsTheFormatsClassesInOrder) {
    const TChunkClasses& r = RegisteredChunks();
    ASSERT_GE(r.Count(), 7);
    const char* types[] = {"IEND", "IHDR", "gAMA", "IDAT", "PLTE", "tEXt", "tRNS"};
    TChunkClass classes[] = {&TChunkIEND::Class, &TChunkIHDR::Class, &TChunkGAMA::Class, &TChunkIDAT::Class,
                             &TChunkPLTE::Class, &TChunkTEXT::Class, &TChunkTRNS::Class};
    // Type and class are checked at the same index, so a swapped pair or a changed order of
    // registration fails. Further classes may follow the seven.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ChunkTypeText(r.GetItem(i).ChunkType), types[i]);
        EXPECT_EQ(r.GetItem(i).ChunkClass, classes[i]);
    }
    EXPECT_EQ(r.IndexOfType(MakeChunkType("iend")), -1);  // case matters
    EXPECT_EQ(r.IndexOfClass(&TChunk::Class), -1);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { r.GetItem(r.Count()); }), PNGText(SPNGChunkClassIndexOutOfRange));
}

TEST(Chunk, TypeComesFromTheRegistryAndTheFourthLetterDecidesWriting) {
    TChunkList list(nullptr);
    TChunk* end = list.AddNew(&TChunkIEND::Class);
    // An empty chunk is 12 bytes: a zero length, the type, and a CRC that covers type and data but
    // not the length.
    EXPECT_EQ(SaveBytes(*end), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

    TChunk* text = list.AddNew(&TChunkTEXT::Class);
    EXPECT_EQ(ChunkTypeText(text->ChunkType()), "tEXt");
    EXPECT_EQ(text->ChunkData().Bytes(), (Bytes{0, 0}));
    EXPECT_TRUE(SaveBytes(*text).empty());

    TChunk* plain = list.AddNew(&TChunk::Class);
    EXPECT_EQ(plain->ChunkType(), (TChunkType{0, 0, 0, 0}));
    plain->SetChunkType(MakeChunkType("tIME"));
    plain->ChunkData().Bytes() = {1, 2};
    EXPECT_EQ(SaveBytes(*plain), Chunk("tIME", {1, 2}));
    plain->SetChunkType(MakeChunkType("pHYs"));
    EXPECT_TRUE(SaveBytes(*plain).empty());
    // The fourth character is a digit, neither upper nor lower case. Nothing is written, so the
    // rule is "an upper-case letter writes", as with the E of tIME, and not "a lower-case letter
    // skips".
    plain->SetChunkType(MakeChunkType("abc1"));
    EXPECT_TRUE(SaveBytes(*plain).empty());
}

TEST(ChunkList, IndexingMovingAndRemoving) {
    TChunkList list(nullptr), other(nullptr);
    TChunk* header = list.AddNew(&TChunkIHDR::Class);
    TChunk* data = list.AddNew(&TChunkIDAT::Class);
    TChunk* end = list.AddNew(&TChunkIEND::Class);
    // Has the same class as end but lives in the other list, so Remove has to look for the object
    // itself and not for its class.
    TChunk* stranger = other.AddNew(&TChunkIEND::Class);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(data->Index(), 1);
    EXPECT_EQ(header->HeaderChunk(), header);
    EXPECT_EQ(list.IndexOfClass(&TChunkIEND::Class), 2);
    EXPECT_EQ(list.IndexOfClass(&TChunk::Class), -1);  // exact class only

    // Gives end, header, data; the second move restores header, data, end, the order the checks
    // below rely on.
    list.Move(2, 0);
    EXPECT_EQ(list.GetItem(0), end);
    list.Move(0, 2);

    const std::string indexText = PNGText(SPNGChunkIndexOutOfRange);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { list.GetItem(3); }), indexText);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { list.GetItem(-1); }), indexText);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { list.Move(5, 0); }), indexText);
    EXPECT_THROW(list.Move(0, 9), EListError);  // a bad new index is the list's own error
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { list.Remove(stranger); }), PNGText(SPNGChunkNotInList));
    EXPECT_EQ(other.Count(), 1);

    list.Remove(data);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(end), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // The other list starts with an IEND chunk, so there is no header to find.
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { other.GetItem(0)->HeaderChunk(); }),
              PNGText(SPNGNoHeaderChunk));
}

TEST(ChunkList, MergesImageDataChunksIntoTheFirst) {
    // Different lengths and fill values make a lost, repeated or misplaced part visible in the 350
    // merged bytes.
    Bytes a(100, 1), b(200, 2), c(50, 3);
    const Bytes file = [&] {
        Bytes f;
        // The tIME chunk between the first two IDAT chunks shows that merging doesn't need them to
        // be neighbours.
        for (const Bytes& part : {Chunk("IDAT", a), Chunk("tIME", {7}), Chunk("IDAT", b), Chunk("IDAT", c)})
            f.insert(f.end(), part.begin(), part.end());
        return f;
    }();
    TMemoryStream s = StreamOf(file);
    TChunkList list(nullptr);
    TChunk* first = list.ReadChunk(s);
    list.ReadChunk(s);
    EXPECT_EQ(list.ReadChunk(s), first);
    EXPECT_EQ(list.ReadChunk(s), first);
    // Four chunks were read, but the later two IDAT chunks went into the first, which leaves IDAT
    // and tIME.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0), first);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(first->ChunkData().Bytes(), expected);
}

TEST(ChunkList, EachMergedChunksCRCIsChecked) {
    Bytes f = Chunk("IDAT", Bytes(100, 1));
    // The false argument asks for a wrong CRC. The first chunk is sound, so the error can only
    // come from the one that would be merged.
    const Bytes bad = Chunk("IDAT", Bytes(200, 2), false);
    f.insert(f.end(), bad.begin(), bad.end());
    TMemoryStream s = StreamOf(f);
    TChunkList list(nullptr);
    TChunk* first = list.ReadChunk(s);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { list.ReadChunk(s); }), PNGText(SPNGCorruptedData));
    EXPECT_EQ(first->ChunkData().Bytes(), Bytes(100, 1));  // unchanged by the failed chunk
}

TEST(ChunkList, RefusesBadChunksBeforeAllocatingAnything) {
    // Gives the eight bytes of length and type and nothing after them, so the announced data is
    // missing from the stream.
    auto headerOnly = [](uint32_t length, const char* type) {
        Bytes b;
        Put32(b, length);
        b.insert(b.end(), type, type + 4);
        return b;
    };
    Bytes truncatedCRC = Chunk("tIME", {1, 2, 3});
    // Of the 15 bytes, 4 + 4 + 3 + 4, the last two go: the data is complete and the CRC is cut in
    // half.
    truncatedCRC.resize(truncatedCRC.size() - 2);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // The lengths sit on both sides of the limit. 0x80000000 is refused as corrupted data for its
    // value alone, while 0x7FFFFFFF is still allowed and fails as a read error because the stream
    // is too short.
    const Case cases[] = {
        {"length above 2^31-1", headerOnly(0x80000000u, "IDAT"), PNGText(SPNGCorruptedData)},
        {"length 2^32-1", headerOnly(0xFFFFFFFFu, "tIME"), PNGText(SPNGCorruptedData)},
        {"length beyond the stream", headerOnly(0x7FFFFFFFu, "IDAT"), SReadError},
        {"stream ends in the CRC", truncatedCRC, SReadError},
        {"stream ends in the length", {0, 0}, SReadError},
        {"unknown critical chunk", Chunk("ABCD", {}), PNGText(SPNGUnknownCriticalChunk)},
        {"bad CRC", Chunk("IHDR", HeaderData(1, 1, 8, 0), false), PNGText(SPNGCorruptedData)},
    };
    for (const auto& c : cases) {
        TMemoryStream s = StreamOf(c.bytes);
        TChunkList list(nullptr);
        // Catches the base class because the table mixes stream read errors with PNG errors. The
        // count check after it shows that a refused chunk doesn't stay in the list.
        EXPECT_EQ(MessageOf<Exception>([&] { list.ReadChunk(s); }), c.message) << c.what;
        EXPECT_EQ(list.Count(), 0) << c.what;
    }
}

TEST(ChunkList, UnknownAncillaryChunksAreKeptAsTheyCame) {
    // The lower-case first letter marks the chunk as ancillary, so an unregistered type is kept in
    // a plain TChunk, where ABCD above is refused as critical.
    TMemoryStream s = StreamOf(Chunk("pHYs", {9, 8, 7}));
    TChunkList list(nullptr);
    TChunk* chunk = list.ReadChunk(s);
    EXPECT_EQ(chunk->ClassType(), &TChunk::Class);
    EXPECT_EQ(ChunkTypeText(chunk->ChunkType()), "pHYs");
    EXPECT_EQ(chunk->ChunkData().Bytes(), (Bytes{9, 8, 7}));
}

TEST(ChunkList, ShortHeaderOverwritesOnlyTheBytesItHas) {
    // Four of the 13 header bytes arrive, and big-endian 0, 0, 0, 5 makes the width 5. The other
    // nine keep the zeros of a new header, so the height and field 7 read as 0.
    TMemoryStream s = StreamOf(Chunk("IHDR", {0, 0, 0, 5}));
    TChunkList list(nullptr);
    auto* header = static_cast<TChunkIHDR*>(list.ReadChunk(s));
    EXPECT_EQ(header->ChunkData().Size(), 13);
    EXPECT_EQ(header->GetWidth(), 5u);
    EXPECT_EQ(header->GetHeight(), 0u);
    EXPECT_EQ(header->GetField(7), 0);
    header->SetField(-1, 9);  // ignored
    EXPECT_EQ(header->ChunkData().Size(), 13);
}

}  // namespace
}  // namespace glim
