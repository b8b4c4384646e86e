/*
 * Throws the caller's text as a GIFException, so control never returns.
 */
#include "gif/errors.h"

namespace glim {

void RaiseGIFError(const std::string& Message) { throw GIFException(Message); }

}  // namespace glim
