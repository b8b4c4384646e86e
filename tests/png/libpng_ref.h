// libpng as an independent reference: writing fixtures of every colour type and
// depth, and reading files with every warning treated as an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glim::libpngref {

struct Image {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    // Samples one per element (16-bit values whole), rows of width * channels.
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;  // red, green, blue
    bool hasGamma = false;
    double gamma = 0;
    std::vector<uint16_t> trnsColor;  // red, green, blue for colour type 2
};

int Channels(int colorType);

// Encodes img with libpng; gives false with the message on failure.
bool Write(const Image& img, std::vector<uint8_t>& out, std::string& error);

// Decodes a file at its own bit depth; warnings fail the read.
bool Read(const std::vector<uint8_t>& file, Image& img, std::string& error);

}  // namespace glim::libpngref
