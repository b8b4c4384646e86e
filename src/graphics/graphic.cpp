// The abstract picture: files, change and progress notification.
#include "graphics/graphic.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "base/memory.h"
#include "base/sysutils.h"

namespace glim {

// Gives pictures their common file, comparison and notification behaviour, built on the
// LoadFromStream and SaveToStream of the concrete class. Loading from a file, saving to one and
// comparing all go through these two, so a format needs only them. ReadRestOfStream helps such
// loaders and checks the size before it allocates.
std::vector<uint8_t> ReadRestOfStream(TStream& Stream) {
    const int64_t remaining = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    CheckPictureSize(static_cast<uint64_t>(remaining));
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
    Stream.ReadBuffer(bytes.data(), remaining);
    return bytes;
}

void TGraphic::SetTransparent(bool Value) {
    if (Value != transparent_) {
        transparent_ = Value;
        Changed(this);
    }
}

void TGraphic::LoadFromFile(const std::string& FileName) {
    // Readers take a few bytes at a time (block headers, chunk lengths): through a buffer.
    TBufferedFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName) {
    // If SaveToStream throws, the target file has not been touched yet.
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileAtomically(FileName, stream.Memory(), static_cast<size_t>(stream.Size()));
}

void TGraphic::LoadFromClipboardFormat(uint16_t, THandle, HPALETTE) {
    throw EInvalidGraphic(SUnknownClipboardFormat);
}

void TGraphic::SaveToClipboardFormat(uint16_t&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(SUnknownClipboardFormat);
}

bool TGraphic::Equals(TGraphic* Graphic) {
    if (!Graphic) return false;
    if (Graphic == this) return true;
    if (std::strcmp(ClassName(), Graphic->ClassName()) != 0 || typeid(*this) != typeid(*Graphic)) return false;
    // Settles empty pictures before anything is saved: two empty ones are equal, an empty and a
    // filled one are not.
    if (Empty() || Graphic->Empty()) return Empty() && Graphic->Empty();
    TMemoryStream mine, theirs;
    SaveToStream(mine);
    Graphic->SaveToStream(theirs);
    return mine.Bytes() == theirs.Bytes();
}

void TGraphic::SetModified(bool Value) {
    // True notifies even when the flag is already set; false clears it silently.
    if (Value) Changed(this);
    else modified_ = false;
}

void TGraphic::Changed(TObject* Sender) {
    // Set before the event, so a handler sees Modified as true and may clear it.
    modified_ = true;
    (void)Sender;  // the graphic itself is the sender of its change notification
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect& R, const std::string& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

}  // namespace glim
