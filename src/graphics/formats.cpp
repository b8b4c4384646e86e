/*
 * Ties file extensions to graphic classes in the list TPicture keeps, pairing each extension with
 * a description and a class. Extensions that share a format share one class value.
 */
#include "graphics/formats.h"

#include <mutex>

#include "graphics/bitmap.h"
#include "graphics/icon.h"
#include "graphics/jpeg.h"
#include "graphics/metafile.h"
#include "graphics/picture.h"

namespace glim {

inline constexpr const char* SVMetafiles = "Metafiles";
inline constexpr const char* SVEnhMetafiles = "Enhanced Metafiles";
inline constexpr const char* SVIcons = "Icons";
inline constexpr const char* SVBitmaps = "Bitmaps";
inline constexpr const char* SJPEGImageFile = "JPEG Image File";

void RegisterPlatformFormats() {
    // The once_flag lets several threads call this together: one runs the registrations while the
    // others wait until they are done. If a registration throws, the flag stays unset and the next
    // call starts again from "wmf".
    static std::once_flag once;
    std::call_once(once, [] {
        const TGraphicClass metafile = TGraphicClass::Of<TMetafile>("TMetafile");
        TPicture::RegisterFileFormat("wmf", SVMetafiles, metafile);
        TPicture::RegisterFileFormat("emf", SVEnhMetafiles, metafile);
        TPicture::RegisterFileFormat("ico", SVIcons, TGraphicClass::Of<TIcon>("TIcon"));
        TPicture::RegisterFileFormat("bmp", SVBitmaps, TGraphicClass::Of<TBitmap>("TBitmap"));
        const TGraphicClass jpeg = TGraphicClass::Of<TJPEGImage>("TJPEGImage");
        TPicture::RegisterFileFormat("jpeg", SJPEGImageFile, jpeg);
        TPicture::RegisterFileFormat("jpg", SJPEGImageFile, jpeg);
    });
}

}  // namespace glim
