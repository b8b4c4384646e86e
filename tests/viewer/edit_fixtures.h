// Files, pictures and a running main window for the tests of the editing, resize and save
// commands.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/registry.h"
#include "base/streams.h"
#include "forms/forms.h"
#include "forms/temp_folder.h"
#include "forms/user_script.h"
#include "graphics/bitmap.h"
#include "graphics/formats.h"
#include "graphics/jpeg.h"
#include "routines_fixtures.h"
#include "viewer/main_form.h"
#include "viewer/resize_form.h"

namespace glim::testing {

inline std::vector<uint8_t> FileBytes(const std::string& path) { return ReadWholeFile(path); }

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFileAtomically(path, bytes.data(), bytes.size());
}

// A picture with something in it: every pixel differs from its neighbours.
inline std::unique_ptr<TBitmap> Gradient(int width, int height) {
    return MakeBitmap(width, height, [](int x, int y) {
        return RGB(uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 29), uint8_t((x + y) * 13));
    });
}

// A picture without sharp edges, which JPEG keeps close.
inline std::unique_ptr<TBitmap> Smooth(int width, int height) {
    return MakeBitmap(width, height, [](int x, int y) { return RGB(uint8_t(40 + x * 2), uint8_t(200 - y * 2), 90); });
}

inline void WriteBmp(const std::string& path, TBitmap& bitmap) { bitmap.SaveToFile(path); }

inline void WriteJpeg(const std::string& path, TBitmap& bitmap, int quality = 90, bool progressive = false) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(quality);
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.Assign(&bitmap);
    jpeg.SaveToFile(path);
}

// A one-component (greyscale) JPEG file, which the graphics layer's encoder never writes.
inline void WriteGreyJpeg(const std::string& path, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.next_scanline) * size_t(width);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    WriteFileAtomically(path, out, outSize);
    std::free(out);
}

// What the markers of a JPEG file say about how it was encoded.
struct JpegLayout {
    bool baseline = false;     // a start-of-frame 0 (and no progressive frame)
    bool progressive = false;  // a start-of-frame 2
    std::vector<int> luma;     // quantisation table 0 in zig-zag order
};

inline JpegLayout ReadJpegLayout(const std::vector<uint8_t>& b) {
    JpegLayout layout;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const uint8_t marker = b[i + 1];
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker == 0xC0) layout.baseline = true;
        if (marker == 0xC2) layout.progressive = true;
        if (marker == 0xDB) {
            for (size_t p = i + 4; p < i + 2 + length;) {
                const int precision = b[p] >> 4;
                const int table = b[p] & 15;
                ++p;
                std::vector<int> values;
                for (int k = 0; k < 64; ++k, p += precision ? 2 : 1)
                    values.push_back(precision ? (b[p] << 8 | b[p + 1]) : b[p]);
                if (table == 0) layout.luma = values;
            }
        }
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return layout;
}

// Table 0 as the standard luminance table scaled for a quality, in zig-zag order.
inline std::vector<int> LumaTableFor(int quality) {
    static const int kStandard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> table;
    for (int k = 0; k < 64; ++k) table.push_back(std::clamp((kStandard[kZigZag[k]] * scale + 50) / 100, 1, 255));
    return table;
}

// The BMP header's bits per pixel.
inline int BmpBitCount(const std::vector<uint8_t>& b) { return b.size() > 29 ? b[28] | b[29] << 8 : 0; }

// Files in a folder, temporary ones included.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Files written while it lives may grow to `limit` bytes at most, as on a full disk; the
// signal that would end the process is ignored, so the write fails instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous_;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// The viewer running on a folder made for the test, with a scripted user, the settings in a
// folder of their own, the main window created and activated and the resize dialog made.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryFolder(registry.Path());
        RegisterPlatformFormats();
        CurIndex = 0;
        CloseOnActivate = false;
        WallDir.clear();
    }
    void TearDown() override {
        Application->DestroyForms();
        FrmMainForm = nullptr;
        Form2 = nullptr;
        SetRegistryFolder("");
    }

    // Starts on a file of the folder, chosen in the start-up dialog.
    TFrmMainForm* Start(const std::string& name) {
        user->FileAnswers.push_back(folder / name);
        Application->CreateForm(FrmMainForm);
        Application->CreateForm(Form2);
        FrmMainForm->Activate();
        user->Cursors.clear();
        user->Errors.clear();
        return FrmMainForm;
    }

    // A menu item chosen by the user: a failure goes to the error box.
    void Choose(TMenuItem* item) {
        try {
            item->Click();
        } catch (...) {
            Application->HandleException(item);
        }
    }

    std::string Path(const std::string& name) const { return folder / name; }

    TempFolder folder;
    TempFolder registry;
    TScriptedUser user;
};

inline const std::vector<int> kBusyThenDefault = {crHourGlass, crDefault};

}  // namespace glim::testing
