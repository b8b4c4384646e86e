// Glimmora: registers the picture formats, makes the main window and runs the message loop.
#include "base/sysutils.h"
#include "base/threads.h"
#include "forms/forms.h"
#include "viewer/main_form.h"

#if defined(GLIMMORA_HAVE_PLATFORM_FORMATS)
#include "graphics/formats.h"
#endif
#if defined(GLIMMORA_HAVE_PNG)
#include "png/pngimage.h"
#endif
#if defined(GLIMMORA_HAVE_GIF)
#include "gif/gif_image.h"
#endif
#if __has_include("viewer/resize_form.h")
#include "viewer/resize_form.h"
#define GLIMMORA_HAVE_RESIZE_FORM 1
#endif

int main(int argc, char** argv) {
    glim::SetMainThread();
    glim::SetCommandLine(argc, argv);

    // The platform's formats first, then PNG, then GIF: a search from the newest registration
    // meets gif, png, jpg, jpeg, bmp, ico.
#if defined(GLIMMORA_HAVE_PLATFORM_FORMATS)
    glim::RegisterPlatformFormats();
#endif
#if defined(GLIMMORA_HAVE_PNG)
    glim::RegisterPNGFormat();
#endif
#if defined(GLIMMORA_HAVE_GIF)
    glim::RegisterGIFFormat();
#endif

    glim::Application->Initialize();
    glim::Application->SetTitle("Glimmora");
    glim::Application->CreateForm(glim::FrmMainForm);
#if defined(GLIMMORA_HAVE_RESIZE_FORM)
    glim::Application->CreateForm(glim::Form2);
#endif
    glim::Application->Run();
    glim::Application->Finalize();
    return 0;
}
