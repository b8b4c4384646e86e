#include "base/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/exceptions.h"
#include "test_helpers.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryFolder(folder_.File("config")); }
    void TearDown() override { SetRegistryFolder(""); }
    test::TempFolder folder_{"glimmora-reg"};
};

TEST_F(RegistryTest, ValuesPersistAcrossAccessesAndReopen) {
    TRegIniFile opt("HKEY_CURRENT_USER\\Software\\Tobrin");
    EXPECT_EQ(opt.ReadInteger("Glimo", "Width", 600), 600);  // missing value: the default
    opt.WriteInteger("Glimo", "Width", 812);
    TRegIniFile other("HKEY_CURRENT_USER\\Software\\Tobrin");
    EXPECT_EQ(other.ReadInteger("Glimo", "Width", 600), 812);  // a second access sees the write
    other.WriteInteger("Glimo", "Height", 433);
    EXPECT_EQ(opt.ReadInteger("Glimo", "Height", 500), 433);  // and the first sees the second's

    TRegIniFile desk("Control Panel");
    desk.WriteString("Desktop", "Wallpaper", "/home/u/Pictures/a b=[c].bmp\nx");
    TRegIniFile reopened("Control Panel");
    EXPECT_EQ(reopened.ReadString("Desktop", "Wallpaper", ""), "/home/u/Pictures/a b=[c].bmp\nx");
    EXPECT_EQ(reopened.ReadString("Desktop", "Other", "dflt"), "dflt");
    // The two keys are apart: "Glimo" lies below the literal HKEY_CURRENT_USER subkey.
    EXPECT_EQ(TRegIniFile("Software\\Tobrin").ReadInteger("Glimo", "Width", -1), -1);
}

TEST_F(RegistryTest, TextThatIsNoIntegerGivesTheDefaultAndOtherTypesRaise) {
    TRegIniFile opt("HKEY_CURRENT_USER\\Software\\Tobrin");
    opt.WriteString("Glimo", "Width", "abc");
    EXPECT_EQ(opt.ReadInteger("Glimo", "Width", 600), 600);
    opt.WriteBinaryData("Glimo", "Height", std::string("\x01\x02", 2));
    try {
        opt.ReadInteger("Glimo", "Height", 500);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Height'");
    }
}

TEST_F(RegistryTest, AnInterruptedWriteLeavesTheOldStore) {
    TRegIniFile opt("HKEY_CURRENT_USER\\Software\\Tobrin");
    opt.WriteInteger("Glimo", "Width", 700);
    // What a crash in the middle of a write leaves: a half-written temporary file beside the store.
    {
        std::ofstream partial(RegistryFolder() + "/.registry.ini.123.tmp");
        partial << "[HKEY_CURRENT_USER\\Software\\Tobrin\\Glimo]\nWidth=sz:9";
    }
    EXPECT_EQ(TRegIniFile("HKEY_CURRENT_USER\\Software\\Tobrin").ReadInteger("Glimo", "Width", 600), 700);
    // A store that cannot be written keeps the old values and says so.
    fs::remove(RegistryFile());
    fs::create_directory(RegistryFile());
    EXPECT_THROW(opt.WriteInteger("Glimo", "Width", 1), Exception);
}

}  // namespace
}  // namespace glim
