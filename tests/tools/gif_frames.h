// picture-dump --frames for GIF files: one line a frame, the loop count, and the reader's
// warnings on standard error.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gif/extensions.h"
#include "gif/gif_image.h"

namespace glim {

// CRC-32 of a frame's pixels, zlib's (the one of PNG chunks), in slices zlib can count.
inline uint32_t FrameCRC32(const uint8_t* data, size_t size) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t done = 0; done < size;) {
        const uInt slice = static_cast<uInt>(std::min<size_t>(size - done, size_t(1) << 30));
        crc = crc32(crc, data + done, slice);
        done += slice;
    }
    return static_cast<uint32_t>(crc);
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
