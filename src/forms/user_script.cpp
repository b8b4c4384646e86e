/*
 * Keeps one global pointer to the current script, null by default, without owning it.
 */
#include "forms/user_script.h"

namespace glim {

namespace {
TUserScript* g_script = nullptr;
}

void SetUserScript(TUserScript* script) { g_script = script; }
TUserScript* UserScript() { return g_script; }

}  // namespace glim
