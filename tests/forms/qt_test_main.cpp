// Test runner for code that needs the window system: starts it headless once for all tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/threads.h"
#include "forms/forms.h"

int main(int argc, char** argv) {
    glim::SetMainThread();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    glim::Application->Initialize();
    const int result = RUN_ALL_TESTS();
    glim::Application->Finalize();
    return result;
}
