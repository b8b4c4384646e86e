#include "graphics/global_memory.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/exceptions.h"
#include "base/memory.h"

namespace glim {

namespace {

struct Block {
    TPictureBuffer bytes;
    size_t size = 0;
    unsigned locks = 0;
};

struct BlockTable {
    std::mutex lock;
    std::map<HGLOBAL, std::unique_ptr<Block>> blocks;
    // Handles are never reused, so a stale handle can never reach a newer block.
    HGLOBAL next = 0x10004;
};

BlockTable& Table() {
    static BlockTable* table = new BlockTable;  // outlives every static that may free a block
    return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(unsigned /*flags*/, size_t bytes) {
    auto block = std::make_unique<Block>();
    try {
        // One byte at least, so that the block has an address of its own to lock.
        block->bytes.Allocate(bytes == 0 ? 1 : bytes);
    } catch (const EOutOfMemory&) {
        return 0;
    }
    block->size = bytes;
    BlockTable& table = Table();
    std::lock_guard guard(table.lock);
    const HGLOBAL handle = table.next;
    table.next += 4;
    table.blocks.emplace(handle, std::move(block));
    return handle;
}

void* GlobalLock(HGLOBAL memory) {
    BlockTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(memory);
    if (it == table.blocks.end()) return nullptr;
    ++it->second->locks;
    return it->second->bytes.Data();
}

bool GlobalUnlock(HGLOBAL memory) {
    BlockTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(memory);
    if (it == table.blocks.end() || it->second->locks == 0) return false;
    return --it->second->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    std::unique_ptr<Block> released;
    BlockTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(memory);
    if (it == table.blocks.end()) return memory;
    released = std::move(it->second);
    table.blocks.erase(it);
    return 0;
}

size_t GlobalSize(HGLOBAL memory) {
    BlockTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(memory);
    return it == table.blocks.end() ? 0 : it->second->size;
}

}  // namespace glim
