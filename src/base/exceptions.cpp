/*
 * Formats the texts for a bad list index and a failed assertion, then throws; neither function
 * ever returns.
 */
#include "base/exceptions.h"

#include "base/sysutils.h"

namespace glim {

void RaiseListError(long long index) {
    throw EListError(Format(SListIndexError, static_cast<int>(index)));
}

void AssertionFailed(const std::string& message, const char* file, int line) {
    throw EAssertionFailed(Format(SAssertionFailed, message.c_str(), file, line));
}

}  // namespace glim
