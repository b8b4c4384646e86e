// Extension blocks, their registries and the trailer.
#include "gif/extensions.h"

#include <gtest/gtest.h>

#include "gif_builder.h"

namespace glim {
namespace {

// A file of one frame whose image follows the given extension bytes.
Bytes WithExtensions(const Bytes& Extensions) {
    // The extension bytes go between the header and the image descriptor, so they attach to the
    // frame that follows and the tests find them on Frame(0). The two pixels hold values 1 and 2,
    // and 0x3B is the trailer.
    Bytes b = GifHeader(2, 1);
    b << Extensions << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2})) << Bytes{0x3B};
    return b;
}

// The bytes the frame's extensions write.
Bytes ExtensionBytes(TGIFSubImage* Frame) {
    // Saves the whole list, introducers and terminators included, so the result can be compared
    // byte for byte with what was given to WithExtensions.
    TMemoryStream s;
    Frame->ExtensionBlocks()->SaveToStream(s);
    return s.Bytes();
}

TEST(GraphicControl, ReadsAndWritesTheBlock) {
    TWatchedImage w;
    // The packed byte 0x09 is 000 010 0 1 in binary: disposal method 2 in bits 2 to 4, user input
    // off, transparency on. The delay is stored low byte first, so 0x0A, 0x00 is 10.
    w.Load(WithExtensions({0x21, 0xF9, 4, 0x09, 0x0A, 0x00, 0x05, 0x00}));
    TGIFSubImage* f = w.Frame(0);
    ASSERT_NE(f->ControlExtension, nullptr);
    TGIFGraphicControlExtension* g = f->ControlExtension;
    EXPECT_TRUE(g->TransparencyFlag());
    EXPECT_FALSE(g->UserInputFlag());
    EXPECT_EQ(g->DisposalMethod(), fdRestoreBackground);
    EXPECT_EQ(g->DelayTime(), 10);
    EXPECT_EQ(g->TransparentIndex(), 5);
    EXPECT_TRUE(f->HasTransparency);
    EXPECT_EQ(ExtensionBytes(f), (Bytes{0x21, 0xF9, 4, 0x09, 0x0A, 0x00, 0x05, 0x00}));
    EXPECT_EQ(f->RequiredVersion(), gv89a);
}

TEST(GraphicControl, WrittenInStandardFormWhateverWasRead) {
    // Block size 5 and a non-zero terminator byte: written back as size 4 and 0.
    TWatchedImage w;
    w.Load(WithExtensions({0x21, 0xF9, 5, 0x01, 0x02, 0x00, 0x03, 0x07, 0x00}));
    EXPECT_EQ(ExtensionBytes(w.Frame(0)), (Bytes{0x21, 0xF9, 4, 0x01, 0x02, 0x00, 0x03, 0x00}));
}

TEST(GraphicControl, FirstOfTwoIsTheControlExtension) {
    TWatchedImage w;
    w.Load(WithExtensions(Gce(0, 1, 0) << Gce(1, 2, 3)));
    TGIFSubImage* f = w.Frame(0);
    EXPECT_TRUE(f->HasTransparency);
    EXPECT_EQ(f->ControlExtension, f->ExtensionBlocks()->ExtensionAt(0));
    // Decoding fills with the first one's index (0): the first is not transparent itself,
    // but the frame is.
    EXPECT_EQ(f->ControlExtension->DelayTime(), 1);
}

TEST(GraphicControl, Setters) {
    TGIFImage image;
    auto* frame = new TGIFSubImage(&image);
    image.Frames()->Add(frame);
    auto* g = new TGIFGraphicControlExtension(frame);
    frame->ExtensionBlocks()->Add(g);
    // Block[1] is the packed byte. With all bits set, storing method 3 must change bits 2 to 4
    // alone: 0xFF without 0x1C is 0xE3, and adding 3 << 2 gives 0xEF.
    g->Block[1] = 0xFF;
    g->SetDisposalMethod(3);
    EXPECT_EQ(g->PackedFields(), 0xEF);
    // The field has three bits, so 9 (1001 in binary) is cut to 1.
    g->SetDisposalMethod(9);
    EXPECT_EQ(g->DisposalMethod(), 1);

    std::vector<std::string> warnings;
    image.OnWarningMessage = [&](TObject*, uint8_t, const std::string& m) { warnings.push_back(m); };
    g->SetTransparentIndex(40);  // no colour table at all: kept
    EXPECT_EQ(g->TransparentIndex(), 40);
    // With 32 colours the valid indices are 0 to 31, so 40 is now replaced by 0 with a warning.
    // The single entry in the list also shows that the earlier call, without a table, gave none.
    for (int i = 0; i < 32; ++i) frame->LocalColorMap()->AddColor(RGB(i, i, i));
    g->SetTransparentIndex(40);
    EXPECT_EQ(g->TransparentIndex(), 0);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid color index"}));

    g->SetTransparencyFlag(true);
    EXPECT_TRUE(frame->HasTransparency);
    delete g;  // leaves the list and takes the frame's transparency with it
    EXPECT_FALSE(frame->HasTransparency);
    EXPECT_EQ(frame->ControlExtension, nullptr);
    EXPECT_EQ(frame->ExtensionBlocks()->Count(), 0);
}

TEST(GraphicControl, ShortBlockIsAWarning) {
    TWatchedImage w;
    Bytes b = GifHeader(2, 1);
    // The block announces four bytes but the data ends after the first, whose transparency bit is
    // set. That bit must not reach the frame, and the frame itself stays in the list.
    b << Bytes{0x21, 0xF9, 4, 1};
    w.Load(b);
    EXPECT_TRUE(w.Warned("Premature end of data"));
    ASSERT_EQ(w.Image.Frames()->Count(), 1);
    // Without the transparency byte the flag was never taken.
    EXPECT_FALSE(w.Frame(0)->HasTransparency);
}

Bytes NSLoop(const char* Id, const Bytes& SubBlocks) {
    // Id must have at least 11 characters, since exactly 11 are copied without looking for an end.
    // SubBlocks must bring its own closing zero.
    Bytes b{0x21, 0xFF, 11};
    b << std::string(Id, 11) << SubBlocks;
    return b;
}

TEST(LoopExtension, LoopCountAndBuffer) {
    struct Case {
        const char* what;
        const char* id;
        Bytes blocks;
        int loops;
        uint32_t bufferSize;
        Bytes written;  // the sub-blocks saved after the identifier
    };
    // A sub-block is a size, a kind and a value stored low byte first. In {3, 1, 5, 1} the count
    // is 5 + 1 * 256 = 261; in {5, 2, 0, 0x10, 0, 0} the buffer size is 0x1000 = 4096. Without a
    // sub-block of kind 2 the buffer size stays 0, and none is written.
    const Case cases[] = {
        {"loop forever", "NETSCAPE2.0", {3, 1, 0, 0, 0}, 0, 0, {3, 1, 0, 0, 0}},
        {"loop count and buffer size", "NETSCAPE2.0", {3, 1, 5, 1, 5, 2, 0, 0x10, 0, 0, 0}, 261, 4096,
         {3, 1, 5, 1, 5, 2, 0, 0x10, 0, 0, 0}},
        // Kind 9 is kind 1; ANIMEXTS1.0 is a looping block too and keeps its identifier.
        {"kind 9 of ANIMEXTS1.0", "ANIMEXTS1.0", {3, 9, 7, 0, 0}, 7, 0, {3, 1, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWatchedImage w;
        w.Load(WithExtensions(NSLoop(c.id, c.blocks)));
        auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(w.Frame(0)->ExtensionBlocks()->ExtensionAt(0));
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->LoopCount, c.loops);
        EXPECT_EQ(loop->StreamBufferSize, c.bufferSize);
        // Building the expected bytes with the case's own identifier also checks that ANIMEXTS1.0
        // is not rewritten as NETSCAPE2.0.
        EXPECT_EQ(ExtensionBytes(w.Frame(0)), NSLoop(c.id, c.written));
    }
    // A loop sub-block one byte short.
    TWatchedImage w;
    // The size byte says 2, which leaves one byte for a two-byte count. This raises an exception,
    // whereas a graphic control block cut off by the end of the data is a warning.
    try {
        w.Load(WithExtensions(NSLoop("NETSCAPE2.0", {2, 1, 7, 0})));
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid GIF data");
    }
}

TEST(ApplicationExtension, UnknownOnesPassThrough) {
    // NSLoop serves for other application blocks too, as it just puts 11 identifier bytes before
    // the sub-blocks. Here they are four bytes and one byte long; the closing zero is not counted
    // as a sub-block.
    const Bytes xmp = NSLoop("XMP DataXMP", {4, 'a', 'b', 'c', 'd', 1, 'e', 0});
    TWatchedImage w;
    w.Load(WithExtensions(xmp));
    auto* app = dynamic_cast<TGIFUnknownAppExtension*>(w.Frame(0)->ExtensionBlocks()->ExtensionAt(0));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->SubBlocks().size(), 2u);
    EXPECT_EQ(ExtensionBytes(w.Frame(0)), xmp);
}

TEST(ApplicationExtension, BlockOfTwelveOrMoreBytesIsKept) {
    // A 13-byte application block: the identifier, two bytes more, then its sub-blocks.
    Bytes b{0x21, 0xFF, 13};
    // 0xAA and 0xBB belong to the application block, since 11 + 2 = 13. Taking 0xAA for a
    // sub-block size would swallow the bytes after it.
    b << std::string("ABCDEFGH123") << Bytes{0xAA, 0xBB, 2, 'x', 'y', 0};
    TWatchedImage w;
    w.Load(WithExtensions(b));
    auto* app = dynamic_cast<TGIFUnknownAppExtension*>(w.Frame(0)->ExtensionBlocks()->ExtensionAt(0));
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->SubBlocks().size(), 1u);
    EXPECT_EQ(app->SubBlocks()[0]->ByteCount(), 2);
    // Written back whole: its size, the bytes after the identifier, the same sub-blocks. Cutting
    // it to 11 bytes would lose those bytes, and could turn it into a registered extension
    // whose sub-blocks no longer fit.
    EXPECT_EQ(ExtensionBytes(w.Frame(0)), b);
    // The frame's width is right only if reading stopped exactly at the end of the extension,
    // where the image descriptor begins.
    EXPECT_EQ(w.Frame(0)->Width(), 2);
}

TEST(ApplicationExtension, BadBlockSizes) {
    // A size of 9 is too short for an identifier and has its own message. The inputs that end too
    // early, and the label 0x77, report an unknown type instead.
    struct Case {
        Bytes ext;
        const char* error;
    } cases[] = {
        {{0x21, 0xFF, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, "Unsupported Application Extension block size"},
        {{0x21, 0xFF}, "Unknown extension type"},
        {{0x21, 0xFF, 10, 1, 2, 3}, "Unknown extension type"},
        {{0x21}, "Unknown extension type"},
        {{0x21, 0x77, 0}, "Unknown extension type"},
    };
    for (const Case& c : cases) {
        Bytes b = GifHeader(2, 1);
        b << c.ext;
        TWatchedImage w;
        try {
            w.Load(b);
            FAIL() << c.error;
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        // The exception must not leave a half-read frame in the list.
        EXPECT_EQ(w.Image.Frames()->Count(), 0);
    }
}

TEST(CommentExtension, LinesAndLongLines) {
    TWatchedImage w;
    w.Load(WithExtensions({0x21, 0xFE, 1, 'a', 2, 'b', 'c', 1, 'd', 0}));
    auto* c = dynamic_cast<TGIFCommentExtension*>(w.Frame(0)->ExtensionBlocks()->ExtensionAt(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CommentLines.Count(), 3);
    c->CommentLines.Clear();
    // A sub-block holds at most 255 bytes because its size is one byte, so a line of 300 has to be
    // split into 255 and 45.
    c->CommentLines.Add(std::string(300, 'z'));
    Bytes out = ExtensionBytes(w.Frame(0));
    // Introducer and label, then a size byte with 255 characters, a size byte with 45, and the
    // terminator: 305 bytes. The second size byte is therefore at 2 + 1 + 255 = 258.
    ASSERT_EQ(out.size(), 2u + 1 + 255 + 1 + 45 + 1);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[258], 45);
}

TEST(TextExtension, BlockAndLines) {
    // The 12 bytes are four 16-bit values, low byte first (left 1, top 0x0002, width 30, height
    // 40), then the cell size 8 x 9 and the colour indices 3 and 4. The text follows as a
    // sub-block.
    Bytes ext{0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 9, 3, 4, 2, 'h', 'i', 0};
    TWatchedImage w;
    w.Load(WithExtensions(ext));
    auto* t = dynamic_cast<TGIFTextExtension*>(w.Frame(0)->ExtensionBlocks()->ExtensionAt(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GridLeft(), 1);
    EXPECT_EQ(t->GridHeight(), 40);
    EXPECT_EQ(t->ForegroundIndex(), 3);
    EXPECT_EQ(t->TextLines[0], "hi");
    EXPECT_EQ(ExtensionBytes(w.Frame(0)), ext);
}

TEST(Trailer, ReadsOneByte) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.OnWarningMessage = [&](TObject*, uint8_t, const std::string& m) { warnings.push_back(m); };
    TGIFTrailer trailer(&image);
    TMemoryStream empty;
    // A stream that ends without a trailer is accepted silently; a wrong byte gets a warning.
    trailer.LoadFromStream(empty);
    EXPECT_TRUE(warnings.empty());
    // The wrong byte is consumed all the same, which leaves 0x43 unread at position 1.
    TMemoryStream other = StreamOf({0x42, 0x43});
    trailer.LoadFromStream(other);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid Image trailer"}));
    EXPECT_EQ(other.Position(), 1);
}

TEST(ExtensionRegistry, ResolvesByLabelAndIdentifier) {
    // The stream starts after the 0x21 introducer. Resolving has to look ahead through the label
    // and identifier and then restore the position, so that the chosen class can read its block
    // from the start.
    auto resolve = [](const Bytes& afterBang) {
        TMemoryStream s = StreamOf(afterBang);
        TGIFExtensionClass c = TGIFExtension::ResolveExtensionClass(s);
        EXPECT_EQ(s.Position(), 0);
        return c;
    };
    EXPECT_EQ(resolve({0xF9, 4}), &TGIFGraphicControlExtension::Class);
    EXPECT_EQ(resolve({0xFE, 0}), &TGIFCommentExtension::Class);
    EXPECT_EQ(resolve({0x01, 12}), &TGIFTextExtension::Class);
    Bytes ns{0xFF, 11};
    ns << std::string("NETSCAPE2.0") << Bytes{3, 1, 0, 0, 0};
    EXPECT_EQ(resolve(ns), &TGIFAppExtNSLoop::Class);
    // Identifiers are compared with regard to case, so this one falls back to the class for
    // unknown applications. An unregistered label has no such fallback and gives nullptr.
    Bytes lower{0xFF, 11};
    lower << std::string("netscape2.0") << Bytes{3, 1, 0, 0, 0};
    EXPECT_EQ(resolve(lower), &TGIFUnknownAppExtension::Class);
    EXPECT_EQ(resolve({0x42}), nullptr);
}

}  // namespace
}  // namespace glim
