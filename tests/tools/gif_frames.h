// picture-dump --frames for GIF files: one line a frame, the loop count, and the reader's
// warnings on standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gif/extensions.h"
#include "gif/gif_image.h"

namespace glim {

inline uint32_t FrameCRC32(const uint8_t* data, size_t size) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Reads the file once more as a GIF image and prints its frames.
inline void DumpGIFFrames(const std::string& fileName) {
    TGIFImage image;
    image.OnWarningMessage = [](TObject*, uint8_t, const std::string& m) {
        std::fprintf(stderr, "warning: %s\n", m.c_str());
    };
    image.LoadFromFile(fileName);
    int loop = -1;
    for (int i = 0; i < image.Frames()->Count(); ++i) {
        TGIFSubImage* f = image.Frames()->FrameAt(i);
        const int colors = f->LocalColorMap()->ColorCount() > 0 ? f->LocalColorMap()->ColorCount()
                                                                 : image.GlobalColorMap()->ColorCount();
        const int delay = f->ControlExtension ? f->ControlExtension->DelayTime() : 0;
        const int disposal = f->ControlExtension ? f->ControlExtension->DisposalMethod() : 0;
        const uint32_t crc = FrameCRC32(f->PixelData(), static_cast<size_t>(f->PixelDataSize()));
        std::string transparent = f->IsTransparent() ? std::to_string(f->TransparentIndexOrNone()) : "-";
        std::printf("frame %d left=%d top=%d width=%d height=%d interlaced=%d colors=%d delay=%d disposal=%d "
                    "transparent=%s crc=%08x\n",
                    i, f->Left(), f->Top(), f->Width(), f->Height(), f->IsInterlaced() ? 1 : 0, colors, delay,
                    disposal, transparent.c_str(), crc);
        TGIFExtensionList* list = f->ExtensionBlocks();
        for (int k = 0; loop < 0 && k < list->Count(); ++k)
            if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(k))) loop = l->LoopCount;
    }
    if (loop >= 0) std::printf("loop %d\n", loop);
}

}  // namespace glim
