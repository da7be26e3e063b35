#include "image/colour_profile/held_profile.h"

#include <lcms2_plugin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

constexpr size_t kCopiedPartBytes = size_t(1) << 20;

// What LittleCMS's reader of a profile reads from, and where: held bytes
// (`held` is their owner), or the caller's.
struct HeldStream
{
    std::shared_ptr<const gHeldProfileBytes> held;
    const unsigned char* data = nullptr;
    size_t size = 0;
    cmsUInt32Number at = 0;
};

HeldStream* StreamOf(cmsIOHANDLER* io)
{
    return static_cast<HeldStream*>(io->stream);
}

cmsUInt32Number Read(cmsIOHANDLER* io, void* buffer, cmsUInt32Number size, cmsUInt32Number count)
{
    HeldStream* stream = StreamOf(io);
    const uint64_t wanted = uint64_t(size) * count;
    if (wanted > stream->size - stream->at)
        return 0;
    std::memcpy(buffer, stream->data + stream->at, static_cast<size_t>(wanted));
    stream->at += static_cast<cmsUInt32Number>(wanted);
    return count;
}

cmsBool Seek(cmsIOHANDLER* io, cmsUInt32Number offset)
{
    HeldStream* stream = StreamOf(io);
    if (offset > stream->size)
        return FALSE;
    stream->at = offset;
    return TRUE;
}

cmsUInt32Number Tell(cmsIOHANDLER* io)
{
    return StreamOf(io)->at;
}

// The bytes are never written: such a profile is read only.
cmsBool Write(cmsIOHANDLER*, cmsUInt32Number, const void*)
{
    return FALSE;
}

cmsBool Close(cmsIOHANDLER* io)
{
    delete StreamOf(io);
    delete io;
    return TRUE;
}

} // namespace

gHeldProfileBytes::gHeldProfileBytes(unsigned char* data, size_t size, size_t mapped)
    : m_data(data), m_size(size), m_mapped(mapped)
{
}

gHeldProfileBytes::~gHeldProfileBytes()
{
    munmap(m_data, m_mapped);
}

std::shared_ptr<const gHeldProfileBytes> gHeldProfileBytes::CopyOf(const unsigned char* bytes, size_t size,
                                                                   const gCopiedPart& copied)
{
    if (!bytes || size == 0 || size > UINT32_MAX)
        return nullptr;
    // Pages of their own, so that a profile of many megabytes is given back
    // whole when closed. Large pages where the kernel has them: the copy is
    // then made without a fault for every few kilobytes.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = (size + page - 1) / page * page;
    void* data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    madvise(data, mapped, MADV_HUGEPAGE);
    for (size_t from = 0; from < size; from += kCopiedPartBytes)
    {
        const size_t to = std::min(size, from + kCopiedPartBytes);
        // The part's pages mapped in one call, not faulted in a few at a
        // time by the copy (a kernel without the advice faults them).
        const uintptr_t start = reinterpret_cast<uintptr_t>(bytes + from) / page * page;
        madvise(reinterpret_cast<void*>(start), reinterpret_cast<uintptr_t>(bytes + to) - start, MADV_POPULATE_READ);
        std::memcpy(static_cast<unsigned char*>(data) + from, bytes + from, to - from);
        if (copied)
            copied(from, to);
    }
    mprotect(data, mapped, PROT_READ);
    auto* held = new (std::nothrow) gHeldProfileBytes(static_cast<unsigned char*>(data), size, mapped);
    if (!held)
    {
        munmap(data, mapped);
        return nullptr;
    }
    return std::shared_ptr<const gHeldProfileBytes>(held);
}

namespace
{

// A profile read from `stream` through a reader of its own; the profile owns
// the reader, and closing the profile closes it, as does LittleCMS when the
// header cannot be read.
cmsHPROFILE OpenOn(HeldStream stream)
{
    if (!stream.data || stream.size == 0 || stream.size > UINT32_MAX)
        return nullptr;
    try
    {
        auto owned = std::make_unique<HeldStream>(std::move(stream));
        auto* io = new cmsIOHANDLER{};
        io->ReportedSize = static_cast<cmsUInt32Number>(owned->size);
        io->stream = owned.release();
        io->Read = Read;
        io->Seek = Seek;
        io->Close = Close;
        io->Tell = Tell;
        io->Write = Write;
        return cmsOpenProfileFromIOhandlerTHR(nullptr, io);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

} // namespace

cmsHPROFILE gOpenHeldProfile(const unsigned char* bytes, size_t size, const gHeldProfileBytes::gCopiedPart& copied)
{
    std::shared_ptr<const gHeldProfileBytes> held = gHeldProfileBytes::CopyOf(bytes, size, copied);
    if (!held)
        return nullptr;
    const unsigned char* data = held->Data();
    return OpenOn(HeldStream{std::move(held), data, size, 0});
}

cmsHPROFILE gOpenProfileOver(const unsigned char* bytes, size_t size)
{
    return OpenOn(HeldStream{nullptr, bytes, size, 0});
}

std::shared_ptr<const gHeldProfileBytes> gHeldBytesOf(cmsHPROFILE profile)
{
    cmsIOHANDLER* io = profile ? cmsGetProfileIOhandler(profile) : nullptr;
    if (!io || io->Read != Read)
        return nullptr;
    return StreamOf(io)->held;
}
