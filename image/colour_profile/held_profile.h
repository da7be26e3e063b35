#pragma once
// A photograph's colour profile, opened by LittleCMS on one copy of its bytes
// that nothing changes after: LittleCMS reads each tag from that copy when it
// needs it, and the colour-transform cache tells the profile by the same
// copy, so a profile of many megabytes is held once, not once by each.

#include <lcms2.h>

#include <cstddef>
#include <functional>
#include <memory>

// The bytes a profile was opened on, never written after the copy.
class gHeldProfileBytes
{
public:
    // A copy of `size` bytes at `bytes`, made a part at a time, `copied` told
    // of each part (its first byte and the byte after it) once copied, so
    // that the caller can give back the pages of the part as it goes; null
    // when no memory is left for it.
    using gCopiedPart = std::function<void(size_t from, size_t to)>;
    static std::shared_ptr<const gHeldProfileBytes> CopyOf(const unsigned char* bytes, size_t size,
                                                           const gCopiedPart& copied = nullptr);
    ~gHeldProfileBytes();
    gHeldProfileBytes(const gHeldProfileBytes&) = delete;
    gHeldProfileBytes& operator=(const gHeldProfileBytes&) = delete;

    const unsigned char* Data() const
    {
        return m_data;
    }
    size_t Size() const
    {
        return m_size;
    }

private:
    gHeldProfileBytes(unsigned char* data, size_t size, size_t mapped);

    unsigned char* m_data;
    size_t m_size;
    size_t m_mapped;
};

// Opens the profile of `size` bytes at `bytes` on a copy of them (made as
// CopyOf makes it); null when LittleCMS cannot read its header or memory runs
// out.
cmsHPROFILE gOpenHeldProfile(const unsigned char* bytes, size_t size,
                             const gHeldProfileBytes::gCopiedPart& copied = nullptr);

// Opens the profile of `size` bytes at `bytes` on those bytes themselves,
// which must stay as they are until the profile is closed: for a profile
// only looked at before it is closed again. Null when LittleCMS cannot read
// its header.
cmsHPROFILE gOpenProfileOver(const unsigned char* bytes, size_t size);

// The bytes a profile gOpenHeldProfile opened reads from; null for any
// other profile.
std::shared_ptr<const gHeldProfileBytes> gHeldBytesOf(cmsHPROFILE profile);
