// The picture container: one graphic of any registered class, the registry of picture file
// formats and the registry of clipboard formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/classes.h"
#include "graphics/gdi.h"
#include "graphics/graphic.h"

namespace glim {

class TBitmap;

// One registered file format.
struct TFileFormat {
    std::string Extension;  // lower case, without the dot
    std::string Description;
    TGraphicClass GraphicClass;
};

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    const char* ClassName() const override { return "TPicture"; }

    // The shown graphic (owned by the picture), or none.
    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy: a new graphic of Value's class (through the registry, by class name) that
    // is assigned Value; none empties the picture. A class that is not registered is refused
    // with EInvalidGraphic.
    void SetGraphic(TGraphic* Value);
    // Takes ownership of a graphic made by the caller (none empties the picture).
    void SetGraphic(std::unique_ptr<TGraphic> Value);
    // The graphic as a bitmap; a graphic of another class is first replaced by an empty bitmap.
    TBitmap* Bitmap();

    int Width() const;
    int Height() const;

    // Picks the class registered for the file's extension (compared in lower case, newest
    // registration first) and loads the file into a new graphic, which replaces the shown one
    // only when loading succeeded. EInvalidGraphic "Unknown picture file extension (.%s)".
    void LoadFromFile(const std::string& FileName);
    // Saves the graphic (nothing when there is none).
    void SaveToFile(const std::string& FileName);
    // A graphic of the class registered for the clipboard format loads the data.
    void LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette);
    void SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette);

    // From a picture or a graphic (a copy, as SetGraphic), none empties.
    void Assign(TPersistent* Source) override;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // ---- the registries (shared by all pictures, guarded by a lock) ---------------------------
    // Extension with or without its dot, kept in lower case.
    static void RegisterFileFormat(const std::string& AExtension, const std::string& ADescription,
                                   const TGraphicClass& AGraphicClass);
    static void RegisterClipboardFormat(uint16_t AFormat, const TGraphicClass& AGraphicClass);
    // Removes every file and clipboard format of the class.
    static void UnregisterGraphicClass(const TGraphicClass& AClass);
    static void UnregisterGraphicClass(const std::string& className);
    static bool SupportsClipboardFormat(uint16_t AFormat);
    // The class for an extension (with or without its dot, any case); false when none.
    static bool FindFileFormat(const std::string& extension, TGraphicClass& result);
    // The class registered under a class name (file or clipboard formats); false when none.
    static bool FindGraphicClass(const std::string& className, TGraphicClass& result);
    // Newest registration first.
    static std::vector<TFileFormat> FileFormats();
    // "All (*.a;*.b)|*.a;*.b|Description (*.a)|*.a|...", newest registration first.
    static std::string GraphicFilter();

protected:
    virtual void Changed(TObject* Sender);

private:
    void Install(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace glim
