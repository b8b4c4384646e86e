// The sub-block reader on its own: sub-block bytes in, the data bytes back to back out, and the
// stream left just after the data.
#include "gif/sub_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/gif_items.h"
#include "gif_builder.h"

namespace glim {
namespace {

// An item of no image that keeps the warnings it is given.
class TWarningsKept : public TGIFItem {
public:
    TWarningsKept() : TGIFItem(nullptr) {}
    void ReportWarning(uint8_t, const std::string& Message) override { Warnings.push_back(Message); }
    void SaveToStream(TStream&) override {}
    void LoadFromStream(TStream&) override {}
    std::vector<std::string> Warnings;
};

// A stream that is not a memory stream, over one: the reader takes it a piece at a time.
class TPlainStream : public TStream {
public:
    explicit TPlainStream(TMemoryStream& Inner) : inner_(Inner) {}
    int64_t Read(void* Buffer, int64_t Count) override { return inner_.Read(Buffer, Count); }
    int64_t Write(const void* Buffer, int64_t Count) override { return inner_.Write(Buffer, Count); }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return inner_.Seek(Offset, Origin); }
    int64_t Size() override { return inner_.Size(); }

private:
    TMemoryStream& inner_;
};

// Everything the reader hands out, asked for until it gives nothing.
Bytes ReadAll(TImageDataReader& reader) {
    Bytes out;
    const uint8_t* data;
    while (size_t n = reader.NextBytes(data)) out.insert(out.end(), data, data + n);
    return out;
}

// Data of Count bytes that differ from their neighbours.
Bytes Pattern(size_t Count) {
    Bytes b(Count);
    for (size_t i = 0; i < Count; ++i) b[i] = uint8_t(i * 31 + (i >> 8));
    return b;
}

// Sub-blocks of Data of at most SubBlock bytes, with the terminator when Terminate.
Bytes Blocks(const Bytes& Data, int SubBlock, bool Terminate = true) {
    Bytes b = ImageData(0, Data, SubBlock, Terminate);
    b.erase(b.begin());  // no code size byte
    return b;
}

TEST(SubBlockReader, DataBackToBackAndTheStreamLeftAfterIt) {
    const Bytes tail{0x3B, 0x99};
    struct TCase {
        const char* name;
        Bytes blocks;
        Bytes data;
        bool terminated;
        const char* warning;  // or null
        bool tailFollows;     // the tail bytes follow the blocks in the stream
    };
    const Bytes big = Pattern(20000);
    const TCase cases[] = {
        {"two sub-blocks", B({3, 'a', 'b', 'c', 2, 'd', 'e', 0}), Bytes{'a', 'b', 'c', 'd', 'e'}, true, nullptr, true},
        {"terminator alone", B({0}), {}, true, nullptr, true},
        {"one-byte sub-blocks", Blocks(Pattern(300), 1), Pattern(300), true, nullptr, true},
        {"more than the read buffers hold", Blocks(big, 255), big, true, nullptr, true},
        {"zero bytes in the data", B({3, 0, 0, 0, 1, 0, 0}), Bytes{0, 0, 0, 0}, true, nullptr, true},
        {"stream ends without terminator", B({2, 'a', 'b'}), Bytes{'a', 'b'}, false, nullptr, false},
        {"stream ends at a size byte", {}, {}, false, nullptr, false},
        {"sub-block longer than the stream", B({5, 'a', 'b'}), Bytes{'a', 'b'}, false, "Premature end of data",
         false},
    };
    for (const TCase& c : cases) {
        for (bool inMemory : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inMemory ? ", memory stream" : ", other stream"));
            Bytes file = c.blocks;
            if (c.tailFollows) file << tail;
            // Read from its middle: the reader starts where the stream stands.
            const Bytes before{0x2C, 0x21};
            TMemoryStream memory = StreamOf(Bytes(before) << file);
            memory.SetPosition(int64_t(before.size()));
            TPlainStream plain(memory);
            TStream& stream = inMemory ? static_cast<TStream&>(memory) : plain;
            TWarningsKept item;
            TImageDataReader reader(stream, item);
            EXPECT_EQ(ReadAll(reader), c.data);
            EXPECT_EQ(reader.Terminated(), c.terminated);
            reader.Finish();
            EXPECT_EQ(stream.Position(), int64_t(before.size() + c.blocks.size()));
            if (c.warning)
                EXPECT_EQ(item.Warnings, std::vector<std::string>{c.warning});
            else
                EXPECT_TRUE(item.Warnings.empty());
        }
    }
}

TEST(SubBlockReader, FinishPassesOverWhatWasNotAskedFor) {
    // The decoder stops early (an end code, a full frame): the rest of the data is passed over,
    // however far it reaches, and the next block is read from where it starts.
    for (size_t size : {size_t(10), size_t(8192), size_t(50000)}) {
        SCOPED_TRACE(size);
        const Bytes blocks = Blocks(Pattern(size), 200);
        Bytes file = blocks;
        file << Bytes{0x2C, 1, 2};
        TMemoryStream stream = StreamOf(file);
        TWarningsKept item;
        TImageDataReader reader(stream, item);
        const uint8_t* data;
        ASSERT_GT(reader.NextBytes(data), 0u);
        EXPECT_EQ(data[0], Pattern(1)[0]);
        reader.Finish();
        EXPECT_TRUE(reader.Terminated());
        EXPECT_EQ(stream.Position(), int64_t(blocks.size()));
        uint8_t next = 0;
        ASSERT_TRUE(GetByte(stream, next));
        EXPECT_EQ(next, 0x2C);
        EXPECT_TRUE(item.Warnings.empty());
    }
}

TEST(SubBlockReader, NothingMoreAfterTheEnd) {
    TMemoryStream stream = StreamOf(B({1, 7, 0, 1, 8, 0}));
    TWarningsKept item;
    TImageDataReader reader(stream, item);
    EXPECT_EQ(ReadAll(reader), Bytes{7});
    const uint8_t* data;
    EXPECT_EQ(reader.NextBytes(data), 0u);  // the second run of blocks is not this data's
    reader.Finish();
    EXPECT_EQ(stream.Position(), 3);
}

}  // namespace
}  // namespace glim
