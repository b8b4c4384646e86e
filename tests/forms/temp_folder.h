// The tests' own temporary folder (from the shared helpers), and a working directory for one scope.
#pragma once

#include <filesystem>
#include <string>

#include "../base/test_helpers.h"

namespace glim::testing {

using TempFolder = test::TempFolder;

// Changes the working directory for the life of the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace glim::testing
