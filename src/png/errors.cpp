/*
 * Throws the message, set in the common error format, as EPNGImageException.
 */
#include "png/errors.h"

#include "base/sysutils.h"

namespace glim {

void RaisePNGError(const std::string& Msg) {
    throw EPNGImageException(Format(SPNGErrorFormat, "\r\n\r\n", Msg.c_str()));
}

}  // namespace glim
