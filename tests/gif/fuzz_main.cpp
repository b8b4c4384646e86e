// libFuzzer entry: TGIFImage.LoadFromStream on arbitrary bytes.
#include "fuzz_load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep single inputs from asking for more than the fuzzer's memory.
    glim::SetPictureMemoryLimit(uint64_t(16) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    glim::FuzzLoadGIF(Data, Size);
    return 0;
}
