/*
 * Checks wildcard matching and the file list box against real folders filled for each test. The
 * mask is set before the directory, and the names are then compared in order, so filtering and
 * sorting are tested together. The box reads a folder when it enters it and keeps those names
 * until it moves to another folder or Update is called, which is why files are created before
 * SetDirectory. The ApplyFilePath tests begin in one folder and follow paths elsewhere, checking
 * both Directory and the names after each step.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/exceptions.h"
#include "forms/file_list.h"
#include "temp_folder.h"

namespace glim {
namespace {

using testing::TempFolder;
using testing::WorkingDirectory;

// A name is listed when it fits one of the patterns between the semicolons.
constexpr const char* kMask = "*.dib;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.gif;*.png";

// Copies the names, so a result stays as it was when the list is read again.
std::vector<std::string> Names(TFileListBox& list) {
    const TStringList& items = list.Items();
    return std::vector<std::string>(items.Items().begin(), items.Items().end());
}

// A pattern must cover the whole name, so "photo.jpg.txt" fails "*.jpg". A star may stand for
// nothing, as in ".jpg", while a question mark needs exactly one character, so "ac" fails "a?c".
// The dot is literal: "noext" fails "*.*", unlike the Windows convention.
TEST(MatchesMask, WildcardsWithoutRegardToCase) {
    struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"photo.jpg", "*.jpg", true},   {"PHOTO.JPG", "*.jpg", true},  {"photo.Jpg", "*.JPG", true},
        {"photo.jpeg", "*.jpg", false}, {"photo.jpg.txt", "*.jpg", false}, {"jpg", "*.jpg", false},
        {".jpg", "*.jpg", true},        {"a.b.gif", "*.gif", true},    {"abc", "a?c", true},
        {"ac", "a?c", false},           {"anything", "*", true},       {"x.jpg", "*.*", true},
        {"noext", "*.*", false},        {"aXbXc", "a*b*c", true},      {"aXbX", "a*b*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(FileListBox, ListsRegularVisibleMatchingFilesSortedWithoutRegardToCase) {
    TempFolder dir;
    for (const char* name : {"b.JPG", "a.png", "C.gif", "x.dib", "notes.txt", ".hidden.jpg", "Б.bmp", "а.bmp",
                             "в.bmp", "photo.jpeg", "mixed.Png"})
        dir.Touch(name);
    // This folder and the pipe below have names that fit the mask, so only their kind can keep
    // them out.
    dir.MakeFolder("folder.jpg");
    ASSERT_EQ(mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    // A link counts as what it points to: the one to a.png is listed, the one without a target is
    // not.
    std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
    std::filesystem::create_symlink(dir / "missing.png", dir / "dangling.png");

    TFileListBox list(nullptr);
    list.SetMask(kMask);
    list.SetDirectory(dir.Path());
    EXPECT_EQ(list.Directory(), dir.Path());
    // The mask drops notes.txt and the leading dot drops .hidden.jpg. The Cyrillic names follow
    // the Latin ones, even where the letters look alike.
    const std::vector<std::string> expected = {"a.png", "b.JPG", "C.gif", "link.png", "mixed.Png",
                                               "photo.jpeg", "x.dib", "а.bmp", "Б.bmp", "в.bmp"};
    EXPECT_EQ(Names(list), expected);
}

// Russian letters in Russian order, whatever locales the system has: ё beside е (not after я),
// й after и as a letter of its own.
TEST(FileListBox, RussianNamesSortAsRussianDoes) {
    TempFolder dir;
    for (const char* name : {"я.jpg", "ёлка.jpg", "ель.jpg", "елка.jpg", "ж.jpg", "Ёж.jpg", "е.jpg", "йод.jpg",
                             "ия.jpg", "Ясень.png", "дом.bmp"})
        dir.Touch(name);
    TFileListBox list(nullptr);
    list.SetMask(kMask);
    list.SetDirectory(dir.Path());
    // By code points ё would follow я. Here it ranks with е until the rest of the name is equal:
    // Ёж precedes елка because ж precedes л, and only the pair елка and ёлка is decided by the
    // dots.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"дом.bmp", "е.jpg", "Ёж.jpg", "елка.jpg", "ёлка.jpg", "ель.jpg",
                                                     "ж.jpg", "ия.jpg", "йод.jpg", "я.jpg", "Ясень.png"}));
}

// Needs a file system that tells case apart. The names are equal to the sort, so a tie-break puts
// the capital first, whatever the order of creation.
TEST(FileListBox, NamesThatDifferOnlyInCaseAreBothListed) {
    TempFolder dir;
    dir.Touch("a.jpg");
    dir.Touch("A.jpg");
    TFileListBox list(nullptr);
    list.SetMask(kMask);
    list.SetDirectory(dir.Path());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.jpg", "a.jpg"}));
}

TEST(FileListBox, StartsOnTheWorkingDirectory) {
    TempFolder dir;
    dir.Touch("here.gif");
    // The working directory must change before the list is constructed, because no SetDirectory
    // follows.
    WorkingDirectory cwd(dir.Path());
    TFileListBox list(nullptr);
    list.SetMask(kMask);
    // The system reports its working directory with symbolic links resolved, which the temporary
    // folder's own path need not be.
    EXPECT_EQ(list.Directory(), std::filesystem::current_path().string());
    EXPECT_EQ(Names(list), std::vector<std::string>{"here.gif"});
}

TEST(FileListBox, IndexOutOfRangeFailsWithThePlatformsText) {
    TempFolder dir;
    TFileListBox list(nullptr);
    list.SetMask(kMask);
    list.SetDirectory(dir.Path());
    try {
        // The folder is empty, so even index 0 is out of range.
        list.Items().Strings(0);
        FAIL() << "no failure";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }
}

class ApplyFilePath : public ::testing::Test {
protected:
    void SetUp() override {
        first.Touch("one.jpg");
        second.Touch("two.bmp");
        second.Touch("three.bmp");
        list.SetMask(kMask);
        list.SetDirectory(first.Path());
    }
    // The folders are declared before the list, so the list is destroyed first, while they still
    // exist.
    TempFolder first, second;
    TFileListBox list{nullptr};
};

TEST_F(ApplyFilePath, EntersTheFolderOfAFileOrTheFolderItself) {
    list.ApplyFilePath(second / "two.bmp");
    EXPECT_EQ(list.Directory(), second.Path());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"three.bmp", "two.bmp"}));

    list.ApplyFilePath(first.Path());  // a folder without a trailing separator
    EXPECT_EQ(list.Directory(), first.Path());

    list.ApplyFilePath(second.Path() + "/");
    EXPECT_EQ(list.Directory(), second.Path());

    list.ApplyFilePath(second / "missing.png");  // the file need not exist: its folder does
    EXPECT_EQ(list.Directory(), second.Path());
}

// A bare name has no folder part, so it does not lead to the working directory either.
TEST_F(ApplyFilePath, EmptyPathAndBareNameChangeNothing) {
    list.ApplyFilePath("");
    EXPECT_EQ(list.Directory(), first.Path());
    list.ApplyFilePath("two.bmp");
    EXPECT_EQ(list.Directory(), first.Path());
    EXPECT_EQ(Names(list), std::vector<std::string>{"one.jpg"});
}

// later.png appears after the folder was read, so its absence shows that no new reading took
// place. The spelling with "/./" must be recognised as the same folder; Update reads it
// regardless.
TEST_F(ApplyFilePath, TheFolderAlreadyShownIsNotReadAgain) {
    first.Touch("later.png");
    list.ApplyFilePath(first / "one.jpg");
    list.ApplyFilePath(first.Path() + "/./");
    EXPECT_EQ(Names(list), std::vector<std::string>{"one.jpg"});
    list.Update();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"later.png", "one.jpg"}));
}

// If case were ignored, "pics" would pass for the folder already shown and big.gif would stay
// listed.
TEST_F(ApplyFilePath, FolderNamesAreComparedExactly) {
    const std::string upper = second.MakeFolder("Pics");
    const std::string lower = second.MakeFolder("pics");
    std::ofstream(upper + "/big.gif") << "x";
    std::ofstream(lower + "/small.gif") << "x";
    list.ApplyFilePath(upper + "/");
    EXPECT_EQ(Names(list), std::vector<std::string>{"big.gif"});
    list.ApplyFilePath(lower + "/");
    EXPECT_EQ(list.Directory(), lower);
    EXPECT_EQ(Names(list), std::vector<std::string>{"small.gif"});
}

TEST_F(ApplyFilePath, AFolderThatCannotBeEnteredFailsAndKeepsTheList) {
    // The new folder has to be tried before the old directory and names are given up.
    EXPECT_THROW(list.ApplyFilePath(second / "gone/x.jpg"), EInOutError);
    EXPECT_EQ(list.Directory(), first.Path());
    EXPECT_EQ(Names(list), std::vector<std::string>{"one.jpg"});

    if (geteuid() != 0) {  // root enters every folder
        const std::string locked = second.MakeFolder("locked");
        chmod(locked.c_str(), 0);
        EXPECT_THROW(list.ApplyFilePath(locked + "/"), EInOutError);
        EXPECT_EQ(list.Directory(), first.Path());
        // EXPECT_THROW does not leave the test on failure, so the permissions are restored either
        // way and the folder can be opened when it is cleared.
        chmod(locked.c_str(), 0700);
    }
}

TEST_F(ApplyFilePath, RelativePathsStartAtTheWorkingDirectory) {
    WorkingDirectory cwd(second.Path());
    second.MakeFolder("sub");
    std::ofstream(second / "sub/inner.ico") << "x";
    list.ApplyFilePath("sub/inner.ico");
    EXPECT_EQ(list.Directory(), second / "sub");
    // The path is taken from the working directory, not from the folder shown: from "sub" the ".."
    // would lead to the second folder, which has no such entry. It works because both temporary
    // folders share a parent.
    list.ApplyFilePath("../" + std::filesystem::path(first.Path()).filename().string() + "/one.jpg");
    EXPECT_EQ(list.Directory(), first.Path());
}

// Other folders lose their trailing separator; for the root that would leave an empty path.
TEST_F(ApplyFilePath, TheRootIsKeptWithItsSeparator) {
    list.ApplyFilePath("/");
    EXPECT_EQ(list.Directory(), "/");
}

}  // namespace
}  // namespace glim
