// The picture container and its registries.
#include "graphics/picture.h"

#include <mutex>

#include "base/sysutils.h"
#include "graphics/bitmap.h"

namespace glim {

namespace {

// Keeps one graphic in a picture and two process-wide lists that tell which graphic class to
// create for a file extension or clipboard format. Loading and copying follow one path: find a
// class, create a graphic, fill it, and only then hand it to Install, the one place where graphic_
// changes. An exception on the way therefore leaves the shown graphic as it was. Install also
// links the graphic's events to the picture's own. A format must be registered before it can be
// loaded, except that plain bitmaps need no registration for copying or for CF_BITMAP.
struct ClipboardFormat {
    uint16_t Format;
    TGraphicClass GraphicClass;
};

struct Registry {
    // Not recursive: code that holds it must not call another TPicture registry method, or it
    // would deadlock.
    std::mutex lock;
    std::vector<TFileFormat> files;          // oldest first; searched from the end
    std::vector<ClipboardFormat> clipboard;  // the same
};

Registry& TheRegistry() {
    static Registry* r = new Registry();  // outlives every static picture
    return *r;
}

std::string CleanExtension(const std::string& extension) {
    std::string e = extension;
    // Drops one leading dot only, so ".PNG" and "png" both become "png". Registration and lookup
    // share this function, which is what makes their keys comparable.
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return LowerCase(e);
}

}  // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& AExtension, const std::string& ADescription,
                                  const TGraphicClass& AGraphicClass) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Duplicates are kept. A later registration of the same extension hides the earlier one, which
    // shows again once the later class is unregistered.
    r.files.push_back(TFileFormat{CleanExtension(AExtension), ADescription, AGraphicClass});
}

void TPicture::RegisterClipboardFormat(uint16_t AFormat, const TGraphicClass& AGraphicClass) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.clipboard.push_back(ClipboardFormat{AFormat, AGraphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& AClass) { UnregisterGraphicClass(AClass.ClassName); }

void TPicture::UnregisterGraphicClass(const std::string& className) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase_if(r.files, [&](const TFileFormat& f) { return f.GraphicClass.ClassName == className; });
    std::erase_if(r.clipboard, [&](const ClipboardFormat& f) { return f.GraphicClass.ClassName == className; });
}

bool TPicture::SupportsClipboardFormat(uint16_t AFormat) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& f : r.clipboard)
        if (f.Format == AFormat) return true;
    return false;
}

bool TPicture::FindFileFormat(const std::string& extension, TGraphicClass& result) {
    const std::string e = CleanExtension(extension);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.files.rbegin(); it != r.files.rend(); ++it)
        if (it->Extension == e) {
            // Written only on a match; on false the caller's value is untouched.
            result = it->GraphicClass;
            return true;
        }
    return false;
}

bool TPicture::FindGraphicClass(const std::string& className, TGraphicClass& result) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // File formats are searched first, so a class name found in both lists gives the file
    // registration.
    for (auto it = r.files.rbegin(); it != r.files.rend(); ++it)
        if (it->GraphicClass.ClassName == className) {
            result = it->GraphicClass;
            return true;
        }
    for (auto it = r.clipboard.rbegin(); it != r.clipboard.rend(); ++it)
        if (it->GraphicClass.ClassName == className) {
            result = it->GraphicClass;
            return true;
        }
    return false;
}

std::vector<TFileFormat> TPicture::FileFormats() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A copy made under the lock, so callers can walk it while other threads register formats.
    return std::vector<TFileFormat>(r.files.rbegin(), r.files.rend());
}

std::string TPicture::GraphicFilter() {
    const std::vector<TFileFormat> formats = FileFormats();
    std::string masks, entries;
    for (const auto& f : formats) {
        const std::string mask = "*." + f.Extension;
        if (!masks.empty()) masks += ";";
        masks += mask;
        // The leading bar lets the entries follow the "All" part directly, with no separator to
        // add or trim.
        entries += "|" + f.Description + " (" + mask + ")|" + mask;
    }
    if (formats.empty()) return "";
    return "All (" + masks + ")|" + masks + entries;
}

void TPicture::Install(std::unique_ptr<TGraphic> graphic) {
    std::unique_ptr<TGraphic> old = std::move(graphic_);
    graphic_ = std::move(graphic);
    if (graphic_) {
        // The handlers hold a bare pointer to this picture, which is why a graphic must be hooked
        // here again whenever it gets a new owner. Changed reports the picture, not the graphic,
        // as sender.
        graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
        graphic_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw,
                                      const TRect& r, const std::string& msg) {
            // OnProgress is looked up at each call, so a handler set after the graphic was
            // installed still gets its events.
            if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
        };
    }
    old.reset();  // the previous graphic goes only after the next one is in place
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
    if (!Value) {
        Install(nullptr);
        return;
    }
    // Assigning the picture its own graphic does nothing and fires no OnChange.
    if (Value == graphic_.get()) return;
    TGraphicClass cls;
    std::unique_ptr<TGraphic> copy;
    // The name test shuts out classes derived from TBitmap: those must be found in the registry,
    // so that the copy gets their own class rather than becoming a plain bitmap.
    if (dynamic_cast<TBitmap*>(Value) && std::string(Value->ClassName()) == "TBitmap") {
        copy = std::make_unique<TBitmap>();
    } else if (FindGraphicClass(Value->ClassName(), cls)) {
        copy = cls.Create();
    } else {
        throw EInvalidGraphic(Format("Cannot assign a %s to a %s", Value->ClassName(), ClassName()));
    }
    copy->Assign(Value);
    Install(std::move(copy));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) { Install(std::move(Value)); }

TBitmap* TPicture::Bitmap() {
    // A graphic derived from TBitmap is returned as it is. Any other is lost, and OnChange fires
    // from within this call.
    if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return b;
    Install(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& FileName) {
    std::string ext = ExtractFileExt(FileName);
    // The dot goes because the error message puts its own before the extension.
    if (!ext.empty()) ext.erase(0, 1);
    TGraphicClass cls;
    if (!FindFileFormat(ext, cls)) throw EInvalidGraphic(Format(SUnknownExtension, ext.c_str()));
    std::unique_ptr<TGraphic> graphic = cls.Create();
    // Install sets its handlers only after loading, so progress during the load has to be passed
    // on from here.
    graphic->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw,
                                 const TRect& r, const std::string& msg) {
        if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
    };
    graphic->LoadFromFile(FileName);
    Install(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& FileName) {
    if (graphic_) graphic_->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette) {
    TGraphicClass cls;
    bool found = false;
    {
        // The lock covers the search alone; creating and loading the graphic run without it, so
        // they may use the registry themselves.
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto it = r.clipboard.rbegin(); it != r.clipboard.rend(); ++it)
            if (it->Format == AFormat) {
                cls = it->GraphicClass;
                found = true;
                break;
            }
    }
    std::unique_ptr<TGraphic> graphic;
    // A class registered for CF_BITMAP takes precedence over the built-in TBitmap.
    if (found) graphic = cls.Create();
    else if (AFormat == CF_BITMAP) graphic = std::make_unique<TBitmap>();
    else throw EInvalidGraphic(SUnknownClipboardFormat);
    graphic->LoadFromClipboardFormat(AFormat, AData, APalette);
    Install(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    if (graphic_) graphic_->SaveToClipboardFormat(AFormat, AData, APalette);
}

void TPicture::Assign(TPersistent* Source) {
    if (!Source) {
        // The cast picks the copying overload; a bare nullptr would fit the unique_ptr one equally
        // well and not compile.
        SetGraphic(static_cast<TGraphic*>(nullptr));
    } else if (auto* p = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(p->Graphic());
    } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(g);
    } else {
        TPersistent::Assign(Source);
    }
}

void TPicture::Changed(TObject*) {
    if (OnChange) OnChange(this);
}

}  // namespace glim
