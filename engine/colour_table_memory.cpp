#include "engine/colour_table_memory.h"

#include <lcms2_plugin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace
{

// LittleCMS's own handlers refuse a block past half a gigabyte: so do these.
constexpr size_t kMaxBlockBytes = size_t(512) << 20;

// The blocks mapped here and their sizes. A block LittleCMS frees that is not
// among them came from the allocator, here or before the handler was set.
struct MappedBlocks
{
    std::mutex mutex;
    std::unordered_map<void*, size_t> sizes;
};

MappedBlocks& Mapped()
{
    static MappedBlocks* blocks = new MappedBlocks; // never destroyed: freed into at exit
    return *blocks;
}

// A mapped block's size; 0 for one from the allocator. The allocator's blocks
// never start on a page boundary but by chance: only those are looked up.
size_t MappedSize(const void* block)
{
    if (reinterpret_cast<uintptr_t>(block) % 4096 != 0)
        return 0;
    MappedBlocks& blocks = Mapped();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    const auto found = blocks.sizes.find(const_cast<void*>(block));
    return found == blocks.sizes.end() ? 0 : found->second;
}

// Zeroed, as every page the system maps is.
void* MapBlock(size_t size)
{
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    madvise(block, size, MADV_HUGEPAGE);
    MappedBlocks& blocks = Mapped();
    try
    {
        const std::lock_guard<std::mutex> lock(blocks.mutex);
        blocks.sizes.emplace(block, size);
    }
    catch (const std::bad_alloc&)
    {
        munmap(block, size);
        return nullptr;
    }
    return block;
}

void* Allocate(cmsContext, cmsUInt32Number size)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    return size >= kColourTablePageBytes ? MapBlock(size) : std::malloc(size);
}

void* AllocateZeroed(cmsContext, cmsUInt32Number size)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    return size >= kColourTablePageBytes ? MapBlock(size) : std::calloc(1, size);
}

void* AllocateCounted(cmsContext context, cmsUInt32Number count, cmsUInt32Number size)
{
    const uint64_t total = uint64_t(count) * size;
    if (total > kMaxBlockBytes)
        return nullptr;
    return AllocateZeroed(context, static_cast<cmsUInt32Number>(total));
}

void Free(cmsContext, void* block)
{
    if (!block)
        return;
    if (const size_t size = MappedSize(block))
    {
        MappedBlocks& blocks = Mapped();
        {
            const std::lock_guard<std::mutex> lock(blocks.mutex);
            blocks.sizes.erase(block);
        }
        munmap(block, size);
        return;
    }
    std::free(block);
}

void* Reallocate(cmsContext context, void* block, cmsUInt32Number size)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    // The allocator's blocks stay the allocator's, whatever their new size.
    const size_t mapped = MappedSize(block);
    if (mapped == 0)
        return std::realloc(block, size);
    // A mapped one moves, as realloc moves a block.
    void* moved = Allocate(context, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min<size_t>(mapped, size));
    Free(context, block);
    return moved;
}

void* Duplicate(cmsContext context, const void* original, cmsUInt32Number size)
{
    void* copy = Allocate(context, size);
    if (copy && original)
        std::memcpy(copy, original, size);
    return copy;
}

cmsPluginMemHandler gHandler = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
                                Allocate,
                                Free,
                                Reallocate,
                                AllocateZeroed,
                                AllocateCounted,
                                Duplicate};

} // namespace

bool gMapLargeColourTables()
{
    return cmsPlugin(&gHandler) != FALSE;
}
