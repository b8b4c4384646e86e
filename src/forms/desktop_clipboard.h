// The process's clipboard (graphics/clipboard.h) joined to the desktop's: what the program
// puts on it is offered to other programs when the clipboard is closed, and what another
// program copied is brought in the next time the program opens the clipboard.
//
// Named formats travel as their bytes under a MIME type ("GIF Image" as image/gif); a bitmap
// goes out as PNG and BMP files and comes in from the first picture file among the offered
// types that a registered picture format reads.
#pragma once

namespace glim {

// The application connects it when it starts the window system and disconnects it at the end.
void ConnectDesktopClipboard();
void DisconnectDesktopClipboard();

}  // namespace glim
