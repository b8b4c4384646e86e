// Glimmora: registers the picture formats, makes the main window and runs the message loop.
#include "base/sysutils.h"
#include "base/threads.h"
#include "forms/forms.h"
#include "viewer/main_form.h"

#include "graphics/formats.h"
#include "png/pngimage.h"
#include "gif/gif_image.h"
#include "viewer/resize_form.h"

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
    glim::Application->CreateForm(glim::FrmMainForm);
    glim::Application->CreateForm(glim::Form2);
    glim::Application->Run();
    glim::Application->Finalize();
    return 0;
}
