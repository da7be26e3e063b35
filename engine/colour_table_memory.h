#pragma once
// The memory LittleCMS takes for a profile's tables, and what a transform
// holds of it.

#include <atomic>
#include <cstddef>
#include <memory>

// Once at start, before any thread uses LittleCMS: LittleCMS's blocks of
// kColourTablePageBytes or more are mapped from the system in pages of their
// own, large pages where the kernel has them, and given back whole when
// freed; smaller ones come from the allocator (and stay there when
// LittleCMS grows them). A table of a
// profile holding many megabytes is zeroed, read and copied twice while a
// transform is built from it: on fresh mapped pages that is done without a
// fault every few kilobytes, and without zeroing pages the system zeroed
// already. False when LittleCMS refuses the handler (an older library).
bool gMapLargeColourTables();

// LittleCMS's blocks come from the allocator alone again, uncharged, as
// with LittleCMS's own handlers, for a test that mapped them for a while;
// those mapped or charged before still go back as they came. False when
// LittleCMS refuses the handler.
bool gStopMappingLargeColourTables();

constexpr size_t kColourTablePageBytes = size_t(2) << 20;

// The bytes of the blocks charged to it (gColourMemoryCharge) that LittleCMS
// still holds.
class gColourMemoryAccount
{
public:
    size_t Bytes() const
    {
        return m_bytes.load(std::memory_order_relaxed);
    }

private:
    friend struct gColourMemoryBooks;
    std::atomic<size_t> m_bytes{0};
};

// While it lives, the blocks LittleCMS takes on this thread through the
// program's handler (gMapLargeColourTables) are charged to `account`, until
// they are freed on whatever thread: what a transform built meanwhile holds.
// Without the handler nothing is charged.
class gColourMemoryCharge
{
public:
    explicit gColourMemoryCharge(std::shared_ptr<gColourMemoryAccount> account);
    ~gColourMemoryCharge();
    gColourMemoryCharge(const gColourMemoryCharge&) = delete;
    gColourMemoryCharge& operator=(const gColourMemoryCharge&) = delete;

private:
    std::shared_ptr<gColourMemoryAccount> m_previous;
};
