// The platform's own formats in the picture registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/formats.h"
#include "graphics/picture.h"

namespace glim {
namespace {

TEST(PlatformFormats, RegisteredOnceNewestFirstJpgJpegBmpIcoEmfWmf) {
    RegisterPlatformFormats();
    // The second call must add nothing, or each line below would be seen twice.
    RegisterPlatformFormats();
    std::vector<std::string> seen;
    for (const TFileFormat& f : TPicture::FileFormats()) {
        const std::string line = f.Extension + " " + f.Description + " " + f.GraphicClass.ClassName;
        // Keeps only the platform's extensions, so formats registered by other tests in the same
        // process cannot disturb the comparison.
        for (const char* own : {"jpg", "jpeg", "bmp", "ico", "emf", "wmf"})
            if (f.Extension == own) seen.push_back(line);
    }
    // The order matters as well as the content: with the newest first, "jpg" at the front is the
    // last one registered.
    const std::vector<std::string> expected = {
        "jpg JPEG Image File TJPEGImage",
        "jpeg JPEG Image File TJPEGImage",
        "bmp Bitmaps TBitmap",
        "ico Icons TIcon",
        "emf Enhanced Metafiles TMetafile",
        "wmf Metafiles TMetafile",
    };
    EXPECT_EQ(seen, expected);

    // Lookups ignore letter case and accept a leading dot, so "JPG" and ".Jpeg" both find
    // TJPEGImage.
    const struct {
        const char* extension;
        const char* className;
    } lookups[] = {{"JPG", "TJPEGImage"}, {".Jpeg", "TJPEGImage"}, {"bmp", "TBitmap"}, {".ICO", "TIcon"},
                   {"EMF", "TMetafile"}, {".wmf", "TMetafile"}};
    for (const auto& l : lookups) {
        TGraphicClass found;
        ASSERT_TRUE(TPicture::FindFileFormat(l.extension, found)) << l.extension;
        EXPECT_EQ(found.ClassName, l.className);
        // The class found must also create an object that reports the same class name.
        EXPECT_STREQ(found.Create()->ClassName(), l.className);
    }
    TGraphicClass none;
    EXPECT_FALSE(TPicture::FindFileFormat("dib", none));
}

}  // namespace
}  // namespace glim
