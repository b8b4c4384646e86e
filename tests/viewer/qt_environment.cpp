// The window system for the tests of the main window: headless, started once, closed at the end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/threads.h"
#include "forms/forms.h"

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        glim::SetMainThread();
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        glim::Application->Initialize();
    }
    void TearDown() override { glim::Application->Finalize(); }
};

[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
