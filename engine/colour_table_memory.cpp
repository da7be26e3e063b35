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
#include <utility>

// The accounts' books: a charged block's bytes are added to its account when
// it is taken and taken off when it is freed.
struct gColourMemoryBooks
{
    static void Add(gColourMemoryAccount* account, size_t bytes)
    {
        account->m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    static void Remove(gColourMemoryAccount* account, size_t bytes)
    {
        account->m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    }
};

namespace
{

// LittleCMS's own handlers refuse a block past half a gigabyte: so do these.
constexpr size_t kMaxBlockBytes = size_t(512) << 20;

// A block mapped here, or charged to an account, or both.
struct Block
{
    size_t size = 0;
    bool mapped = false;
    std::shared_ptr<gColourMemoryAccount> account;
};

// The blocks mapped or charged here. A block LittleCMS frees that is not
// among them came from the allocator, here or before the handler was set.
struct KnownBlocks
{
    std::mutex mutex;
    std::unordered_map<void*, Block> blocks;
    // Of them, those from the allocator (charged): while there are none, a
    // block that is not on a page boundary is not looked up.
    std::atomic<size_t> fromAllocator{0};
};

KnownBlocks& Known()
{
    static KnownBlocks* known = new KnownBlocks; // never destroyed: freed into at exit
    return *known;
}

// The account the blocks taken on this thread are charged to, if any.
thread_local std::shared_ptr<gColourMemoryAccount> tCharged;

// The allocator's blocks never start on a page boundary but by chance: only
// those, and any while charged ones are held, are looked up.
bool MayBeKnown(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) % 4096 == 0 || Known().fromAllocator.load(std::memory_order_relaxed) != 0;
}

// What is known of `block`; false for one from the allocator alone.
bool Find(const void* block, Block* found)
{
    if (!block || !MayBeKnown(block))
        return false;
    KnownBlocks& known = Known();
    const std::lock_guard<std::mutex> lock(known.mutex);
    const auto at = known.blocks.find(const_cast<void*>(block));
    if (at == known.blocks.end())
        return false;
    *found = at->second;
    return true;
}

// Records `block` as mapped or charged (to `account`); false when no memory
// is left to record it: a block from the allocator then goes uncharged, a
// mapped one is the caller's to give back.
bool Record(void* block, size_t size, bool mapped, const std::shared_ptr<gColourMemoryAccount>& account)
{
    if (!mapped && !account)
        return true;
    KnownBlocks& known = Known();
    try
    {
        const std::lock_guard<std::mutex> lock(known.mutex);
        known.blocks[block] = Block{size, mapped, account};
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (!mapped)
        known.fromAllocator.fetch_add(1, std::memory_order_relaxed);
    if (account)
        gColourMemoryBooks::Add(account.get(), size);
    return true;
}

// Forgets `block`, answering what was known of it; false for one from the
// allocator alone.
bool Forget(void* block, Block* forgotten)
{
    if (!block || !MayBeKnown(block))
        return false;
    KnownBlocks& known = Known();
    {
        const std::lock_guard<std::mutex> lock(known.mutex);
        const auto at = known.blocks.find(block);
        if (at == known.blocks.end())
            return false;
        *forgotten = std::move(at->second);
        known.blocks.erase(at);
    }
    if (!forgotten->mapped)
        known.fromAllocator.fetch_sub(1, std::memory_order_relaxed);
    if (forgotten->account)
        gColourMemoryBooks::Remove(forgotten->account.get(), forgotten->size);
    return true;
}

// A block of `size` bytes, zeroed if asked (every page the system maps is),
// charged to `account`.
void* Take(size_t size, bool zeroed, const std::shared_ptr<gColourMemoryAccount>& account)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    const bool mapped = size >= kColourTablePageBytes;
    void* block = nullptr;
    if (mapped)
    {
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        madvise(block, size, MADV_HUGEPAGE);
    }
    else
    {
        block = zeroed ? std::calloc(1, size) : std::malloc(size);
        if (!block)
            return nullptr;
    }
    if (!Record(block, size, mapped, account) && mapped)
    {
        munmap(block, size);
        return nullptr;
    }
    return block;
}

void* Allocate(cmsContext, cmsUInt32Number size)
{
    return Take(size, false, tCharged);
}

void* AllocateZeroed(cmsContext, cmsUInt32Number size)
{
    return Take(size, true, tCharged);
}

void* AllocateCounted(cmsContext, cmsUInt32Number count, cmsUInt32Number size)
{
    const uint64_t total = uint64_t(count) * size;
    if (total > kMaxBlockBytes)
        return nullptr;
    return Take(static_cast<size_t>(total), true, tCharged);
}

void Free(cmsContext, void* block)
{
    if (!block)
        return;
    Block forgotten;
    if (Forget(block, &forgotten) && forgotten.mapped)
    {
        munmap(block, forgotten.size);
        return;
    }
    std::free(block);
}

void* Reallocate(cmsContext context, void* block, cmsUInt32Number size)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    if (!block)
        return Take(size, false, tCharged);
    Block known;
    // The allocator's blocks stay the allocator's, whatever their new size.
    if (!Find(block, &known))
        return std::realloc(block, size);
    if (!known.mapped)
    {
        // A charged one stays charged to its account. It leaves the books
        // before the allocator may hand its place to another; it stays on
        // them where the allocator keeps it as it was (realloc to 0 frees it).
        Forget(block, &known);
        void* grown = std::realloc(block, size);
        if (grown || size != 0)
            Record(grown ? grown : block, grown ? size : known.size, false, known.account);
        return grown;
    }
    // A mapped one moves, as realloc moves a block, charged where it was.
    void* moved = Take(size, false, known.account);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min<size_t>(known.size, size));
    Free(context, block);
    return moved;
}

void* Duplicate(cmsContext, const void* original, cmsUInt32Number size)
{
    void* copy = Take(size, false, tCharged);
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

// As LittleCMS's own handlers do (it zeroes, counts and copies through
// them), but for the blocks mapped or charged before, which still go back
// as they came.
void* PlainAllocate(cmsContext, cmsUInt32Number size)
{
    return size > kMaxBlockBytes ? nullptr : std::malloc(size);
}

cmsPluginMemHandler gPlainHandler = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
                                     PlainAllocate,
                                     Free,
                                     Reallocate,
                                     nullptr,
                                     nullptr,
                                     nullptr};

} // namespace

bool gMapLargeColourTables()
{
    return cmsPlugin(&gHandler) != FALSE;
}

bool gStopMappingLargeColourTables()
{
    return cmsPlugin(&gPlainHandler) != FALSE;
}

gColourMemoryCharge::gColourMemoryCharge(std::shared_ptr<gColourMemoryAccount> account)
    : m_previous(std::exchange(tCharged, std::move(account)))
{
}

gColourMemoryCharge::~gColourMemoryCharge()
{
    tCharged = std::move(m_previous);
}
