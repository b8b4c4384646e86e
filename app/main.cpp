// Glimmora: registers the picture formats, makes the main window and runs the message loop.
#include <cstddef>
#include <cstdint>

#include "base/streams.h"
#include "base/sysutils.h"
#include "base/threads.h"
#include "forms/forms.h"
#include "gif/gif_image.h"
#include "graphics/formats.h"
#include "graphics/icon.h"
#include "png/pngimage.h"
#include "viewer/main_form.h"
#include "viewer/resize_form.h"

// The bytes of icons/glimmora.ico (app_icon.cpp, made by the build).
extern const uint8_t AppIconFile[];
extern const size_t AppIconFileSize;

int main(int argc, char** argv) {
    glim::SetMainThread();
    glim::SetCommandLine(argc, argv);

    // The platform's formats first, then PNG, then GIF: a search from the newest registration
    // meets gif, png, jpg, jpeg, bmp, ico.
    glim::RegisterPlatformFormats();
    glim::RegisterPNGFormat();
    glim::RegisterGIFFormat();

    glim::Application->Initialize();
    glim::Application->SetTitle("Glimmora");
    glim::TMemoryStream icon;
    icon.Write(AppIconFile, static_cast<int64_t>(AppIconFileSize));
    icon.Seek(0, glim::soBeginning);
    glim::Application->Icon()->LoadFromStream(icon);
    glim::Application->CreateForm(glim::FrmMainForm);
    glim::Application->CreateForm(glim::Form2);
    glim::Application->Run();
    glim::Application->Finalize();
    return 0;
}
