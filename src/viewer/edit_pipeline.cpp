/*
 * Runs an image routine over a picture file and refreshes the picture on show. EditPictureFile
 * chooses the path by name; both paths decode into a temporary bitmap, hand it to the routine and
 * save afterwards, so an exception from decoding or from the routine leaves the file untouched.
 */
#include "viewer/edit_pipeline.h"

#include "graphics/bitmap.h"
#include "graphics/jpeg.h"
#include "graphics/picture.h"

namespace glim {

namespace {

bool Contains(const std::string& name, const char* letters) { return name.find(letters) != std::string::npos; }

}  // namespace

bool IsBitmapName(const std::string& name) { return Contains(name, "bmp") || Contains(name, "BMP"); }
bool IsJPEGName(const std::string& name) { return Contains(name, "jpg") || Contains(name, "JPG"); }

std::unique_ptr<TBitmap> ReadBitmapFile(const std::string& path) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    return bitmap;
}

namespace {

std::unique_ptr<TBitmap> DecodeJPEG(TJPEGImage& jpeg, const std::string& path) {
    jpeg.LoadFromFile(path);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(&jpeg);
    return bitmap;
}

}  // namespace

std::unique_ptr<TBitmap> DecodeJPEGFile(const std::string& path) {
    TJPEGImage jpeg;
    return DecodeJPEG(jpeg, path);
}

void EditBitmapFile(const std::string& path, const TImageRoutine& routine) {
    std::unique_ptr<TBitmap> bitmap = ReadBitmapFile(path);
    routine(bitmap.get());
    bitmap->SaveToFile(path);
}

void EditJPEGFile(TPicture* picture, const std::string& path, const TImageRoutine& routine) {
    TJPEGImage jpeg;
    std::unique_ptr<TBitmap> bitmap = DecodeJPEG(jpeg, path);
    routine(bitmap.get());
    // Set before the bitmap is assigned, so that both settings hold whenever the encoding takes
    // place.
    jpeg.SetCompressionQuality(EditJPEGQuality);
    jpeg.SetProgressiveEncoding(false);
    jpeg.Assign(bitmap.get());
    picture->Assign(&jpeg);
    picture->SaveToFile(path);
}

void EditPictureFile(TPicture* picture, const std::string& name, const std::string& path,
                     const TImageRoutine& routine) {
    // The tests are independent, not alternatives. A name such as photo.jpeg passes neither, so
    // the routine is not run and the file is merely loaded again.
    if (IsBitmapName(name)) EditBitmapFile(path, routine);
    if (IsJPEGName(name)) EditJPEGFile(picture, path, routine);
    picture->LoadFromFile(path);
}

}  // namespace glim
