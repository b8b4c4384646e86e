/*
 * Checks rounding, scaling, integer parsing, path splitting, command-line access and text helpers
 * against literal inputs and results. The numeric and path tests walk a local table and stream the
 * input into the failure message, which tells the failing row. The command-line test first
 * replaces the arguments that ParamCount and ParamStr answer from.
 */
#include "base/sysutils.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/exceptions.h"

namespace glim {
namespace {

TEST(RoundTest, HalvesGoToEvenAndTruncCutsTowardZero) {
    struct Case {
        Extended value;
        long long round, trunc;
    };
    const Case cases[] = {
        {0.5L, 0, 0},   {1.5L, 2, 1},   {2.5L, 2, 2},    {-0.5L, 0, 0},   {-1.5L, -2, -1},
        {-2.5L, -2, -2}, {2.4999L, 2, 2}, {-2.7L, -3, -2}, {1e10L, 10000000000LL, 10000000000LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Round(c.value), c.round) << static_cast<double>(c.value);
        EXPECT_EQ(Trunc(c.value), c.trunc) << static_cast<double>(c.value);
    }
}

// Halves leave zero here, unlike in Round: 5 * 1 / 2 is 2.5 and gives 3, where Round gives 2. A
// result of -1 is ambiguous: 1 * 1 / -2 is -0.5 and rounds to -1 without any failure.
TEST(MulDivTest, RoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {10, 10, 4, 25},         {5, 1, 2, 3},   {-5, 1, 2, -3},   {5, -1, 2, -3},  {-5, -1, 2, 3},
        {7, 1, 3, 2},            {8, 1, 3, 3},   {-8, 1, 3, -3},   {1, 1, -2, -1},  {0, 5, 7, 0},
        {100, 50, 0, -1},        // zero divisor
        {INT_MAX, INT_MAX, 1, -1},  // does not fit
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // 64-bit product
        {100, 1, 6, 17},         {200, 1, 6, 33},
        {36, 255, 51, 180},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(StrToIntTest, AcceptsIntegersAndRefusesTheRest) {
    EXPECT_EQ(StrToInt("600"), 600);
    EXPECT_EQ(StrToInt("-42"), -42);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt("0x10"), 16);
    EXPECT_EQ(StrToInt("2147483647"), INT_MAX);
    EXPECT_EQ(StrToInt("-2147483648"), INT_MIN);
    for (const char* bad : {"", "abc", "12a", " 12", "12 ", "-", "2147483648", "1.5", "$"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
        // No text in the list starts with 99, so a parser that stopped at the bad character and
        // gave 12 for "12a" would be caught.
        EXPECT_EQ(StrToIntDef(bad, 99), 99);
    }
}

// The folder keeps its closing slash, so folder and name joined give the path again. The dot in
// "/d.ir/name" belongs to the folder and starts no extension.
TEST(PathTest, SplitsFolderAndName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"photo.jpg", "", "photo.jpg", ".jpg"},
        {"/home/u/photo.jpg", "/home/u/", "photo.jpg", ".jpg"},
        {"/photo", "/", "photo", ""},
        {"/", "/", "", ""},
        {"/home/u/", "/home/u/", "", ""},
        {"a\\b:c.gif", "", "a\\b:c.gif", ".gif"},  // backslash and colon are no separators here
        {"/d.ir/name", "/d.ir/", "name", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    }
}

TEST(ParamStrTest, GivesArgumentsWithoutQuotes) {
    char prog[] = "glimmora", quoted[] = "\"/tmp/a b.png\"", plain[] = "x";
    char* argv[] = {prog, quoted, plain};
    SetCommandLine(3, argv);
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(1), "/tmp/a b.png");
    EXPECT_EQ(ParamStr(2), "x");
    EXPECT_EQ(ParamStr(3), "");
    // The second entry is still in argv, but the count of 1 puts it out of reach.
    SetCommandLine(1, argv);
    EXPECT_EQ(ParamStr(1), "");
}

TEST(TextTest, CaseInsensitiveComparisonAndFormat) {
    EXPECT_TRUE(SameText("Photo.JPG", "photo.jpg"));
    // By byte value 'B' (66) sorts before 'a' (97), so a negative result needs the case folded
    // first.
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_EQ(LowerCase("GIF"), "gif");
    EXPECT_EQ(Format("%s (%s, line %d)", "a", "b", 3), "a (b, line 3)");
}

}  // namespace
}  // namespace glim
