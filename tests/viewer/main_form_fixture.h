// The main window as the program makes it, over folders of pictures made by the test, with a
// registry of its own and a scripted user.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../forms/temp_folder.h"
#include "base/registry.h"
#include "base/sysutils.h"
#include "forms/forms.h"
#include "forms/user_script.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/formats.h"
#include "routines_fixtures.h"
#include "viewer/main_form.h"

namespace glim::testing {

// A 24-bit BMP file of one colour.
inline void WriteBmp(const std::string& path, int w, int h, TColor color) { Solid(w, h, color)->SaveToFile(path); }

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPlatformFormats();
        SetRegistryFolder(home.Path());
        CurIndex = 0;
        CloseOnActivate = false;
        WallDir.clear();
        Application->SetTitle("Glimmora");
        WriteBmp(pics / "a.bmp", 40, 30, clRed);
        WriteBmp(pics / "B.bmp", 1200, 300, clLime);
        WriteBmp(pics / "c.bmp", 10, 20, clBlue);
        pics.Touch("notes.txt");
    }
    void TearDown() override {
        Application->DestroyForms();
        SetRegistryFolder("");
        StartWith({});
    }

    static void StartWith(const std::vector<std::string>& args) {
        std::vector<std::string> all{"glimmora"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }

    // Creates the window as the program does, with the given command line.
    TFrmMainForm* Start(const std::vector<std::string>& args) {
        StartWith(args);
        Application->CreateForm(FrmMainForm);
        return FrmMainForm;
    }

    // What the message loop does with a command: a failure that leaves it goes to the error box.
    static void AsTheLoopDoes(const std::function<void()>& command) {
        try {
            command();
        } catch (...) {
            Application->HandleException(nullptr);
        }
    }

    int Stored(const char* name) { return TRegIniFile(OptionsKey).ReadInteger(OptionsSection, name, -1); }
    TPicture* Shown() { return FrmMainForm->Image1->Picture(); }

    TempFolder home;
    TempFolder pics;
    TScriptedUser user;
};

}  // namespace glim::testing
