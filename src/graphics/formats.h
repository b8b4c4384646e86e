// Registration of the platform's own picture formats with the picture container.
#pragma once

namespace glim {

// Registers TMetafile for "wmf" and "emf", TIcon for "ico", TBitmap for "bmp" and TJPEGImage
// for "jpeg" and "jpg", in that order, so that a search from the newest registration meets
// jpg, jpeg, bmp, ico, emf, wmf. A second call registers nothing again.
void RegisterPlatformFormats();

}  // namespace glim
