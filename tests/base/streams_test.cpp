#include "base/streams.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/exceptions.h"
#include "test_helpers.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MemoryStreamTest, ShortReadsSeeksPastTheEndAndBufferErrors) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Seek(-2, soEnd), 4);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2);  // a short read gives what there is
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(s.Read(buf, 8), 0);

    s.SetPosition(3);
    try {
        s.ReadBuffer(buf, 4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }

    // Seeking past the end is allowed; a write there fills the gap with zeros.
    EXPECT_EQ(s.Seek(10, soBeginning), 10);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Read(buf, 1), 0);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Memory()[8], 0);
    EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);

    // Positions and sizes beyond 32 bits; a write so far out that memory cannot hold it is an
    // out-of-memory error, the stream as it was.
    EXPECT_EQ(s.Seek(int64_t(5) << 32, soBeginning), int64_t(5) << 32);
    EXPECT_EQ(s.Seek(INT64_MAX, soBeginning), INT64_MAX);
    EXPECT_THROW(s.WriteBuffer("xy", 2), EOutOfMemory);
    EXPECT_EQ(s.Size(), 11);
}

// A stream that takes fewer bytes than it is given.
class TinyStream : public TMemoryStream {
public:
    int64_t Write(const void* buffer, int64_t count) override {
        return TMemoryStream::Write(buffer, count > 3 ? 3 : count);
    }
};

TEST(MemoryStreamTest, WriteBufferRaisesOnShortWriteAndCopyFromCopiesAll) {
    TinyStream tiny;
    try {
        tiny.WriteBuffer("abcdef", 6);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
    TMemoryStream src, dst;
    std::string big(200000, 'x');
    big[199999] = 'y';
    src.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(dst.CopyFrom(src, 0), 200000);  // 0: the whole source from its start
    EXPECT_EQ(dst.Memory()[199999], 'y');
    src.SetPosition(199990);
    EXPECT_THROW(dst.CopyFrom(src, 11), EReadError);
}

TEST(FileStreamTest, OpenAndCreateErrorsNameTheFileAndTheReason) {
    TempFolder dir;
    const std::string missing = dir.File("missing.png");
    try {
        TFileStream f(missing, fmOpenRead | fmShareDenyWrite);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    const std::string nowhere = dir.File("no/such/folder.bmp");
    try {
        TFileStream f(nowhere, fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + nowhere + "\". No such file or directory");
    }
    EXPECT_THROW(TFileStream(dir.File(""), fmOpenRead), EFOpenError);  // a folder is no file

    {
        TFileStream f(dir.File("a.bin"), fmCreate);
        f.WriteBuffer("hello", 5);
        EXPECT_EQ(f.Seek(100, soBeginning), 100);  // past the end
        EXPECT_EQ(f.Size(), 5);
    }
    TFileStream r(dir.File("a.bin"), fmOpenRead);
    char buf[10] = {};
    EXPECT_EQ(r.Read(buf, 10), 5);
    EXPECT_THROW(r.ReadBuffer(buf, 1), EReadError);
}

// The buffered stream must behave as a plain view of the file whatever the mix of small and
// large reads, seeks inside and outside the buffered bytes, past the end, and writes between
// reads: every step is checked against the same steps on a memory copy.
TEST(BufferedFileStreamTest, BehavesAsTheFileThroughEveryMixOfReadsSeeksAndWrites) {
    TempFolder dir;
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 13);
    const std::string path = dir.Touch("data.bin", content);
    TMemoryStream model;
    model.WriteBuffer(content.data(), int64_t(content.size()));
    model.SetPosition(0);

    enum Op { read, seekBegin, seekCurrent, seekEnd, write };
    struct Step {
        Op op;
        int64_t n;
    };
    const Step steps[] = {
        {read, 1},  {read, 3},   {read, 16},          {read, 5},      // across the 16-byte buffer's end
        {read, 40}, {read, 2},                                        // a read larger than the buffer
        {seekCurrent, -10},      {read, 4},                           // back inside the buffered bytes
        {seekCurrent, -30},      {read, 4},                           // back before them
        {seekBegin, 500},        {read, 17},     {seekCurrent, 0},
        {seekEnd, -3},           {read, 10},     {read, 1},           // a short read at the end
        {seekBegin, 2000},       {read, 5},                           // past the end
        {seekBegin, 100},        {read, 3},      {write, 4},  {read, 6},  // a write between reads
        {seekBegin, 98},         {read, 12},
    };
    TBufferedFileStream file(path, fmOpenReadWrite, 16);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        switch (step.op) {
            case read: {
                std::string mine(size_t(step.n), '?'), theirs(size_t(step.n), '?');
                EXPECT_EQ(file.Read(mine.data(), step.n), model.Read(theirs.data(), step.n));
                EXPECT_EQ(mine, theirs);
                break;
            }
            case seekBegin:
                EXPECT_EQ(file.Seek(step.n, soBeginning), model.Seek(step.n, soBeginning));
                break;
            case seekCurrent:
                EXPECT_EQ(file.Seek(step.n, soCurrent), model.Seek(step.n, soCurrent));
                break;
            case seekEnd:
                EXPECT_EQ(file.Seek(step.n, soEnd), model.Seek(step.n, soEnd));
                break;
            case write:
                EXPECT_EQ(file.Write("WXYZ", step.n), model.Write("WXYZ", step.n));
                break;
        }
        EXPECT_EQ(file.Position(), model.Position());
        EXPECT_EQ(file.Size(), model.Size());
    }
    EXPECT_THROW(file.Seek(-1, soBeginning), EStreamError);
    EXPECT_EQ(Slurp(path), std::string(reinterpret_cast<const char*>(model.Memory()), size_t(model.Size())));
}

TEST(AtomicWriteTest, ReplacesWholeAndKeepsTheModeOrLeavesTheOldFile) {
    TempFolder dir;
    const std::string file = dir.File("picture.bmp");
    WriteFileAtomically(file, "old", 3);
    ::chmod(file.c_str(), 0640);
    WriteFileAtomically(file, "newer", 5);
    EXPECT_EQ(Slurp(file), "newer");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A write that fails half way (the file size limit stops it) leaves the old file whole
    // and no temporary file behind.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(5000, 'b');
    EXPECT_THROW(WriteFileAtomically(file, big.data(), big.size()), EWriteError);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(Slurp(file), "newer");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(file).parent_path())) ++entries;
    EXPECT_EQ(entries, 1);

    // A target that cannot be replaced (a folder) is a create error; nothing else changes.
    fs::create_directory(dir.File("folder"));
    EXPECT_THROW(WriteFileAtomically(dir.File("folder"), "x", 1), EFCreateError);
    EXPECT_TRUE(fs::is_directory(dir.File("folder")));
}

}  // namespace
}  // namespace glim
