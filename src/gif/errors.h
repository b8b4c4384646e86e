// The exception class of the GIF format and its fixed texts: the messages of its errors and
// warnings, and the stages it reports progress under.
#pragma once

#include <string>

#include "graphics/graphic.h"

namespace glim {

// RaiseGIFError throws this class with a std::string, so it must stay constructible from one.
GLIM_EXCEPTION_CLASS(GIFException, EInvalidGraphic)

// Raises GIFException with Message.
[[noreturn]] void RaiseGIFError(const std::string& Message);

// ---- the stream ---------------------------------------------------------------------------------

inline constexpr const char* SGIFPrematureEOF = "Premature end of data";
// These pointers are inline constants, so several source files can include the header and still
// share one definition of each.
inline constexpr const char* SGIFBadSignature = "Invalid GIF signature";
inline constexpr const char* SGIFUnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* SGIFUnknownBlock = "Unknown GIF block type";
// Raised by the looping extension when a sub-block is too short for its kind. Kind 1 needs two
// bytes after the kind byte, so a size of 2 fails and a size of 3 passes; kind 2 needs four.
inline constexpr const char* SGIFInvalidData = "Invalid GIF data";
inline constexpr const char* SGIFInvalidStream = "Invalid stream operation";
inline constexpr const char* SGIFInvalidStreamPosition = "Invalid stream position";

// ---- extensions ---------------------------------------------------------------------------------

inline constexpr const char* SGIFBadExtensionIntroducer = "Invalid extension introducer";
// Raised when class resolution answers null. That covers a label with no registered class, but
// also data that ends before the label or before an application block's size byte, so a truncated
// file can show this text too.
inline constexpr const char* SGIFUnknownExtension = "Unknown extension type";
// Raised when the label in the stream differs from the object's own ExtensionLabel(). The list
// reader picks the class by that same label, so there it points to a class registered under a
// label it does not report.
inline constexpr const char* SGIFExtensionMismatch =
    "Internal error: Extension Instance does not match Extension Label";
// Has two causes: a size byte below 10, or an application class that reads its data without
// overriding ReadSubBlocks.
inline constexpr const char* SGIFBadAppExtensionSize =
    "Unsupported Application Extension block size";
// Reported as a warning by the trailer's reader, which then returns normally; a wrong byte there
// does not raise.
inline constexpr const char* SGIFBadTrailer = "Invalid Image trailer";

// ---- screen and frames --------------------------------------------------------------------------

inline constexpr const char* SGIFScreenExceeded = "Image exceeds Logical Screen size";
inline constexpr const char* SGIFScreenTooNarrow = "Image width too small for contained frames";
inline constexpr const char* SGIFScreenTooLow = "Image height too small for contained frames";
inline constexpr const char* SGIFSizeOutOfRange = "Image size out of range";
inline constexpr const char* SGIFInvalidDimensions = "Invalid image dimensions";
inline constexpr const char* SGIFEmptyImage = "Image is empty";
inline constexpr const char* SGIFInvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* SGIFNoDIB = "Image has no DIB";
inline constexpr const char* SGIFDIBOutOfMemory = "Failed to allocate memory for GIF DIB";
inline constexpr const char* SGIFUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* SGIFUnsupportedObject = "Object type not supported for operation";
inline constexpr const char* SGIFFrameOfThisImage = "Frame already belongs to the image";

// ---- the clipboard ------------------------------------------------------------------------------

inline constexpr const char* SGIFClipboardStoreFailed = "Failed to store GIF on clipboard";

// ---- image data ---------------------------------------------------------------------------------

inline constexpr const char* SGIFDecoderUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* SGIFCircularEntry = "Circular decoder table entry";

// ---- colours ------------------------------------------------------------------------------------

inline constexpr const char* SGIFInvalidColorIndex = "Invalid color index";
inline constexpr const char* SGIFEmptyColorTable = "Color table is empty";
inline constexpr const char* SGIFColorTableOverflow = "Color table overflow";
inline constexpr const char* SGIFColorNotInTable = "Color not in color table";
inline constexpr const char* SGIFNoColorTable = "No global or local color table defined";
inline constexpr const char* SGIFInvalidReduction = "Invalid reduction method";

// ---- progress -----------------------------------------------------------------------------------

inline constexpr const char* SGIFLoading = "Loading...";
inline constexpr const char* SGIFSaving = "Saving...";
inline constexpr const char* SGIFRendering = "Rendering...";
inline constexpr const char* SGIFConverting = "Converting...";
inline constexpr const char* SGIFCopying = "Copying...";

}  // namespace glim
