// The steps every editing command shares: the current file is read into a bitmap, one image
// routine changes it, the result is written back over the file and the picture on show is
// loaded from the file again. Only BMP and JPEG files are changed; the kind is told from the
// letters of the file's name.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace glim {

class TBitmap;
class TPicture;

// Case-sensitive tests anywhere in the name (not only the extension): "bmp" or "BMP" makes a
// bitmap file, "jpg" or "JPG" a JPEG file. A name may pass both, or neither (".jpeg", "Jpg").
bool IsBitmapName(const std::string& name);
bool IsJPEGName(const std::string& name);

// Every rewritten JPEG file is encoded at this quality, baseline, whatever it was before.
inline constexpr int EditJPEGQuality = 90;

// Changes the bitmap in place; a failure it raises ends the edit before anything is written.
using TImageRoutine = std::function<void(TBitmap* bitmap)>;

// A BMP file read into a bitmap of its own pixel format ("Bitmap image is not valid").
std::unique_ptr<TBitmap> ReadBitmapFile(const std::string& path);
// A JPEG file decoded into a bitmap: 24 bits for colour, 8 bits with a grey palette for grey
// pictures ("JPEG error #%d").
std::unique_ptr<TBitmap> DecodeJPEGFile(const std::string& path);

// The bitmap path: read, change, write back as BMP in the pixel format the routine left.
void EditBitmapFile(const std::string& path, const TImageRoutine& routine);
// The JPEG path: decode, change, encode again; the picture container is handed the changed
// picture (so it shows it) and saves it over the file.
void EditJPEGFile(TPicture* picture, const std::string& path, const TImageRoutine& routine);

// The whole edit of one list entry (name) at path: the bitmap path when the name says BMP,
// then the JPEG path when it says JPEG, then the picture loads the file again. A failure ends
// it at the failing step. Every file is written whole to a new file beside it that replaces
// the old one only once it is complete, so a failed write leaves the old file as it was.
void EditPictureFile(TPicture* picture, const std::string& name, const std::string& path,
                     const TImageRoutine& routine);

}  // namespace glim
