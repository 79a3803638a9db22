// Test main for suites that use the toolkit: brings up the Qt application
// (offscreen unless QT_QPA_PLATFORM says otherwise) before the tests run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/toolkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Where the program, mx12sim and the layout resource were built.
    setenv("MX12_BUILD_DIR", MX12_BUILD_DIR_DEFAULT, 0);
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {argv[0], nullptr};
    if (!InitToolkit(toolkitArgc, toolkitArgv)) {
        return 1;
    }
    return RUN_ALL_TESTS();
}
