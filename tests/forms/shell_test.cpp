// The wallpaper through the desktop's own setting and the URL handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "forms/shell.h"
#include "temp_folder.h"

namespace glim {
namespace {

using Commands = std::vector<std::vector<std::string>>;

// Replaces the program runner with one that records each command line and answers with listing and
// exitCode, so no desktop tool is started. The tests set these two members to play a working, an
// empty or a failing tool.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DESKTOP_SESSION");
        SetProgramRunner([this](const std::vector<std::string>& argv, std::string& output) {
            runs.push_back(argv);
            output = listing;
            // Both members are read at the time of the call, so a test can change them between
            // wallpapers.
            return exitCode;
        });
    }
    void TearDown() override {
        // The runner holds this, so it is removed before the fixture is destroyed.
        SetProgramRunner({});
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    bool SetWallpaper(const char* desktop, const std::string& path) {
        setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        // Cleared here so that runs holds the commands of the latest call alone.
        runs.clear();
        return SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, path, SPIF_SENDWININICHANGE);
    }
    Commands runs;
    std::string listing;
    int exitCode = 0;
};

TEST_F(Desktop, EachDesktopGetsItsOwnToolWithThePathAsOneArgument) {
    const std::string path = "/home/a b/it's; rm -rf ~ $(x).bmp";
    // A space becomes %20 in the address, and the quote gets a backslash because gsettings parses
    // its value as a quoted string. The semicolon, $ and brackets stay, since the arguments are
    // handed over as a list and not as a shell line.
    const std::string uri = "'file:///home/a%20b/it\\'s;%20rm%20-rf%20~%20$(x).bmp'";
    for (const char* gnome : {"GNOME", "ubuntu:GNOME", "Unity"}) {
        EXPECT_TRUE(SetWallpaper(gnome, path)) << gnome;
        // The light and dark styles have separate keys, and both get the picture.
        EXPECT_EQ(runs, (Commands{{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
                                  {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}}))
            << gnome;
    }
    EXPECT_TRUE(SetWallpaper("KDE", path));
    EXPECT_EQ(runs, (Commands{{"plasma-apply-wallpaperimage", path}}));

    // XFCE keeps a setting per monitor and workspace. Of these three lines the two ending in
    // last-image are set; image-style is left alone.
    listing = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n/backdrop/screen0/monitorHDMI-1/"
              "workspace0/image-style\n/backdrop/screen0/monitoreDP-1/workspace0/last-image\n";
    EXPECT_TRUE(SetWallpaper("XFCE", path));
    EXPECT_EQ(runs, (Commands{{"xfconf-query", "-c", "xfce4-desktop", "-l"},
                              {"xfconf-query", "-c", "xfce4-desktop", "-p",
                               "/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "-s", path},
                              {"xfconf-query", "-c", "xfce4-desktop", "-p",
                               "/backdrop/screen0/monitoreDP-1/workspace0/last-image", "-s", path}}));

    for (const char* cinnamon : {"X-Cinnamon", "Cinnamon"}) {
        EXPECT_TRUE(SetWallpaper(cinnamon, path)) << cinnamon;
        EXPECT_EQ(runs, (Commands{{"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}}));
    }
    EXPECT_TRUE(SetWallpaper("MATE", path));
    // This key takes a plain path, not an address, so the space stays and only the quoting
    // remains.
    EXPECT_EQ(runs, (Commands{{"gsettings", "set", "org.mate.background", "picture-filename",
                               "'/home/a b/it\\'s; rm -rf ~ $(x).bmp'"}}));
    EXPECT_TRUE(SetWallpaper("LXQt", path));
    EXPECT_EQ(runs, (Commands{{"pcmanfm-qt", "--set-wallpaper", path}}));
}

TEST_F(Desktop, WithoutAKnownDesktopOrAWorkingToolTheCallFails) {
    EXPECT_FALSE(SetWallpaper("", "/a.bmp"));
    EXPECT_FALSE(SetWallpaper("Enlightenment", "/a.bmp"));
    EXPECT_TRUE(runs.empty());
    // The tool still succeeds here; the empty list alone makes the call fail.
    listing.clear();
    EXPECT_FALSE(SetWallpaper("XFCE", "/a.bmp"));  // no monitor setting to change
    // From here on the tool reports failure, and the call has to pass that on for each desktop.
    exitCode = 1;
    EXPECT_FALSE(SetWallpaper("KDE", "/a.bmp"));
    EXPECT_FALSE(SetWallpaper("GNOME", "/a.bmp"));
    for (const char* desktop : {"X-Cinnamon", "MATE", "LXQt"}) EXPECT_FALSE(SetWallpaper(desktop, "/a.bmp")) << desktop;
    EXPECT_FALSE(SystemParametersInfo(0x0073, 0, "/a.bmp", 0));
}

TEST_F(Desktop, APathAtTheRootIsPassedPlain) {
    EXPECT_TRUE(SetWallpaper("KDE", "//Glimmora.bmp"));
    EXPECT_EQ(runs, (Commands{{"plasma-apply-wallpaperimage", "/Glimmora.bmp"}}));
    EXPECT_TRUE(SetWallpaper("GNOME", "//Glimmora.bmp"));
    EXPECT_EQ(runs[0][4], "'file:///Glimmora.bmp'");
}

// HOME and XDG_CONFIG_HOME pointed at a folder of the test's own, restored afterwards.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // Copied to a string because a later setenv can invalidate what getenv returned.
            // nullopt marks a variable that was unset, so TearDown removes it instead of leaving
            // it empty.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        home.MakeFolder(".config");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // The leading # line checks that the reader passes over comments.
    void Names(const std::string& line) { home.Touch(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n" + line + "\n"); }
    testing::TempFolder home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(UserFolders, TheFolderBrowserStartsOnTheDesktopTheUserNamesElseAtHome) {
    // Nothing named and no ~/Desktop: home.
    EXPECT_EQ(DesktopFolder(), home.Path());
    // The usual name when nothing is named, if it is there.
    home.MakeFolder("Desktop");
    EXPECT_EQ(DesktopFolder(), home / "Desktop");
    // A name of the user's own, relative to home or absolute.
    home.MakeFolder("Рабочий стол");
    Names("XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"");
    EXPECT_EQ(DesktopFolder(), home / "Рабочий стол");
    const std::string elsewhere = home.MakeFolder("elsewhere/desk");
    Names("XDG_DESKTOP_DIR=\"" + elsewhere + "\"");
    EXPECT_EQ(DesktopFolder(), elsewhere);
    // A named folder that is not there: home, not the usual name.
    Names("XDG_DESKTOP_DIR=\"$HOME/Стол\"");
    // The Desktop folder still exists from the second step, so this shows that the fallback skips
    // it.
    EXPECT_EQ(DesktopFolder(), home.Path());
}

TEST(ShellExecute, OnlyTheOpenVerbOfAnAddressReachesTheUrlHandler) {
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        // Returning false plays a handler that refuses, which ShellExecute has to report as 32 or
        // less; a value above 32 means success.
        return url != "https://refused.example/";
    });
    EXPECT_GT(ShellExecute(0, "open", "https://glimmora.example/page?a=1", "", "", SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecute(0, "open", "https://refused.example/", "", "", SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecute(0, "print", "https://glimmora.example/", "", "", SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecute(0, "open", "", "", "", SW_SHOWNORMAL), 32);
    // The opener refers to opened, so it is taken out before that goes away.
    SetUrlOpener({});
    // The print verb and the empty address were turned down without asking the handler, which
    // leaves two of the four calls.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://glimmora.example/page?a=1", "https://refused.example/"}));
}

}  // namespace
}  // namespace glim
