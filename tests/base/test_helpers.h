// Helpers shared by the tests of every layer: a temporary folder of one's own, the message of
// an exception a call raises, a picture-memory ceiling for the length of a test, and the
// resident memory of the process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/memory.h"

namespace glim::test {

// A fresh folder below the test's temporary folder, removed with all it holds on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "glimmora") {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of name inside the folder ("" gives the folder with a trailing separator).
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

    // Writes a small file of text and gives its path.
    std::string Touch(const std::string& name, const std::string& content = "x") const {
        const std::string file = File(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string MakeFolder(const std::string& name) const {
        const std::string folder = File(name);
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::string path_;
};

// The message of the exception of class E that f raises, or a note that it raised none.
template <typename E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}

// Sets the picture-memory ceiling and puts the old one back on destruction.
class PictureCeiling {
public:
    explicit PictureCeiling(uint64_t bytes) : old_(PictureMemoryLimit()) { SetPictureMemoryLimit(bytes); }
    ~PictureCeiling() { SetPictureMemoryLimit(old_); }
    PictureCeiling(const PictureCeiling&) = delete;
    PictureCeiling& operator=(const PictureCeiling&) = delete;

private:
    uint64_t old_;
};

// Resident memory of this process, in bytes.
inline uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// Resident memory of the mappings that hold bytes [data, data + size), in bytes: unlike the
// process's whole resident set it leaves out what a sanitizer keeps beside the memory, and
// like it, it does not count the shared zero pages that reading untouched memory maps.
inline uint64_t ResidentBytesIn(const void* data, size_t size) {
    const uintptr_t begin = uintptr_t(data), end = begin + size;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    uint64_t resident = 0;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (line.rfind("Rss:", 0) == 0) {
            std::string key;
            uint64_t kilobytes = 0;
            fields >> key >> kilobytes;
            if (inside) resident += kilobytes * 1024;
        } else if (fields >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from < end && begin < to;
        }
    }
    return resident;
}

}  // namespace glim::test
