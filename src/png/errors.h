// The exception class of the PNG format and its fixed message texts. The named
// limits are in png/limits.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/exceptions.h"

namespace glim {

// Gives PNG code one exception type and a shared set of fixed texts to raise it with. A failure
// passes one of the plain texts to RaisePNGError, which does not return, so a caller needs no
// fallback path behind the call. The constants are inline, so each source file that includes them
// shares a single definition.
GLIM_EXCEPTION_CLASS(EPNGImageException, Exception)

// Raises EPNGImageException with the common prefix, two line breaks and Msg.
[[noreturn]] void RaisePNGError(const std::string& Msg);

// Has two string slots, so a formatting call must supply exactly two string arguments. The texts
// below hold no percent signs.
inline constexpr const char* SPNGErrorFormat = "Portable Graphics Network format handler error%s%s";
// Raised on loading when fewer than eight bytes can be read or they differ from the signature.
inline constexpr const char* SPNGInvalidFileHeader =
    "Invalid Portable Graphics Network image, it has an invalid file header.";
inline constexpr const char* SPNGUnknownCriticalChunk =
    "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder.";
inline constexpr const char* SPNGCorruptedData = "Can't read the PNG image, it has corrupted data. ";
// Raised once the chunks are read, if the list is empty or does not start with IHDR.
inline constexpr const char* SPNGNoHeaderChunk =
    "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk.";
// Means that no IDAT chunk was found, not that the data inside one was bad.
inline constexpr const char* SPNGNoImageData = "The current image being loaded has no data and could not be loaded.";
inline constexpr const char* SPNGChunkIndexOutOfRange = "The chunk index especified is out of the range.";
inline constexpr const char* SPNGChunkClassIndexOutOfRange = "The chunk class index especified is  out of range.";
inline constexpr const char* SPNGChunkNotInList =
    "The especified chunk is not inside the chunk list containing the method being used. The funcion could not be "
    "completed.";
inline constexpr const char* SPNGInvalidPalette = "The current image being loaded has an invalid palette!";
inline constexpr const char* SPNGNotRGBTransparency =
    "Can not get transparency information because the current image color type is not RGB (value 3)";
inline constexpr const char* SPNGUnknownColorType = "Could not read the image because it has an unknown color type.";
inline constexpr const char* SPNGMissingPalette = "The current image requeries a palette but it is not avaliable.";
inline constexpr const char* SPNGUnknownInterlace = "The image has an unknown interlace method.";
inline constexpr const char* SPNGUnknownFilter =
    "The image could not be loaded because it uses an unknown set of filter types.";
inline constexpr const char* SPNGTooManyChunks = "The PNG image holds more chunks or chunk data than can be loaded.";

}  // namespace glim
