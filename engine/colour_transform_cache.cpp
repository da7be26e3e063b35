#include "engine/colour_transform_cache.h"

#include "engine/colour_table_memory.h"
#include "engine/colour_transforms.h"
#include "image/colour_profile/held_profile.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// Transforms kept: a few photographs' profiles besides the common ones.
constexpr size_t kKeptTransforms = 8;

// The header fields that do not change what a profile converts: its creation
// date and time, and its ID (an MD5 of the rest, set by some writers only).
constexpr size_t kDateAt = 24;
constexpr size_t kDateBytes = 12;
constexpr size_t kIdAt = 84;
constexpr size_t kIdBytes = 16;
constexpr size_t kHeaderBytes = 128;

constexpr std::array<gBuiltInProfile, 3> kRecipes = {gBuiltInProfile::Lab, gBuiltInProfile::Srgb,
                                                     gBuiltInProfile::SrgbGrey};

// What tells a profile from others that convert differently. A profile read
// from bytes is told by those bytes, whole, but for the header's date and ID:
// not by what LittleCMS writes of it, since LittleCMS reads a tag by its own
// count of numbers, past the size the tag declares, but writes back only the
// declared bytes, so profiles that convert differently may write the same.
// One of the engine's own is told by its recipe: a built profile may hold
// more precision than any bytes it writes.
struct ProfileKey
{
    enum class Kind
    {
        None, // a profile built anywhere else, or bytes that cannot be read
        Read,
        Built,
    };
    Kind kind = Kind::None;
    gBuiltInProfile recipe = gBuiltInProfile::Lab;
    // The bytes read, shared with the profile where the program opened it
    // on bytes it holds (gOpenHeldProfile), else a copy.
    std::shared_ptr<const unsigned char> bytes;
    size_t size = 0;

    bool operator==(const ProfileKey& other) const
    {
        if (kind != other.kind || recipe != other.recipe || size != other.size)
            return false;
        if (kind != Kind::Read)
            return true;
        const unsigned char* a = bytes.get();
        const unsigned char* b = other.bytes.get();
        return std::memcmp(a, b, kDateAt) == 0 &&
               std::memcmp(a + kDateAt + kDateBytes, b + kDateAt + kDateBytes, kIdAt - kDateAt - kDateBytes) == 0 &&
               std::memcmp(a + kIdAt + kIdBytes, b + kIdAt + kIdBytes, size - kIdAt - kIdBytes) == 0;
    }
};

// A copy of the bytes a profile was read from, through LittleCMS's reader of
// them. None when they cannot be read, or alone would pass the cache's bound.
ProfileKey CopiedKey(cmsIOHANDLER* io)
{
    const cmsUInt32Number size = io->ReportedSize;
    if (size < kHeaderBytes || size > kSharedTransformBytes)
        return {};
    std::shared_ptr<std::vector<unsigned char>> bytes;
    try
    {
        bytes = std::make_shared<std::vector<unsigned char>>(size);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    // LittleCMS seeks to each tag before reading it: the position this
    // leaves behind does not matter.
    if (!io->Seek(io, 0) || io->Read(io, bytes->data(), size, 1) != 1)
        return {};
    return {ProfileKey::Kind::Read, gBuiltInProfile::Lab, std::shared_ptr<const unsigned char>(bytes, bytes->data()),
            size};
}

ProfileKey KeyOf(cmsHPROFILE profile)
{
    if (!profile)
        return {};
    if (const std::shared_ptr<const gHeldProfileBytes> held = gHeldBytesOf(profile))
    {
        if (held->Size() < kHeaderBytes || held->Size() > kSharedTransformBytes)
            return {};
        return {ProfileKey::Kind::Read, gBuiltInProfile::Lab, std::shared_ptr<const unsigned char>(held, held->Data()),
                held->Size()};
    }
    if (cmsIOHANDLER* io = cmsGetProfileIOhandler(profile))
        return CopiedKey(io);
    const cmsContext context = cmsGetProfileContextID(profile);
    for (gBuiltInProfile recipe : kRecipes)
        if (context == gBuiltInProfileContext(recipe))
            return {ProfileKey::Kind::Built, recipe, nullptr, 1};
    return {};
}

struct TransformKey
{
    ProfileKey input;
    cmsUInt32Number inputFormat = 0;
    ProfileKey output;
    cmsUInt32Number outputFormat = 0;

    bool operator==(const TransformKey& other) const
    {
        return inputFormat == other.inputFormat && outputFormat == other.outputFormat && input == other.input &&
               output == other.output;
    }

    // The profiles' bytes it holds.
    size_t Bytes() const
    {
        return input.size + output.size;
    }
};

struct Entry
{
    TransformKey key;
    std::shared_future<gSharedTransform> transform;
    // What LittleCMS holds for the transform, as it took it.
    std::shared_ptr<gColourMemoryAccount> held;

    // The bytes of the profiles of the entries in [first, last), those they
    // share counted once.
    template <typename Entries> static size_t KeyBytes(Entries first, Entries last)
    {
        std::vector<const unsigned char*> counted;
        size_t bytes = 0;
        for (auto entry = first; entry != last; ++entry)
            for (const ProfileKey* key : {&entry->key.input, &entry->key.output})
            {
                if (key->kind != ProfileKey::Kind::Read)
                    continue;
                if (std::find(counted.begin(), counted.end(), key->bytes.get()) != counted.end())
                    continue;
                counted.push_back(key->bytes.get());
                bytes += key->size;
            }
        return bytes;
    }
};

// The transforms most recently asked for first. Never destroyed: a thread
// still building at exit finds it in place.
struct Cache
{
    std::mutex mutex;
    std::list<Entry> entries;

    // Both under the mutex.
    // What the entries hold: the bytes of their profiles, each counted once
    // however many entries share them, and what LittleCMS holds for their
    // transforms.
    size_t Bytes() const
    {
        size_t bytes = Entry::KeyBytes(entries.begin(), entries.end());
        for (const Entry& entry : entries)
            bytes += entry.held->Bytes();
        return bytes;
    }
    void KeepWithinBounds()
    {
        while (!entries.empty() && (entries.size() > kKeptTransforms || Bytes() > kSharedTransformBytes))
            entries.pop_back();
    }
};

Cache& TheCache()
{
    static Cache* cache = new Cache;
    return *cache;
}

gSharedTransform Build(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output, cmsUInt32Number outputFormat)
{
    cmsHTRANSFORM transform = gCreateTransform(input, inputFormat, output, outputFormat);
    if (!transform)
        return nullptr;
    return gSharedTransform(transform, [](void* built) { cmsDeleteTransform(built); });
}

// A profile read from the bytes of `key` alone, that nothing else reads, or
// null: the tags LittleCMS reads from it while it builds a transform go
// with it, so that what remains charged is what the transform holds.
struct OwnProfile
{
    cmsHPROFILE profile = nullptr;
    explicit OwnProfile(const ProfileKey& key)
    {
        if (key.kind == ProfileKey::Kind::Read)
            profile = gOpenProfileOver(key.bytes.get(), key.size);
    }
    ~OwnProfile()
    {
        if (profile)
            cmsCloseProfile(profile);
    }
    OwnProfile(const OwnProfile&) = delete;
    OwnProfile& operator=(const OwnProfile&) = delete;
};

// The transform of `key`, charged to `held`: built from profiles read from
// the key's bytes where it holds them (the same conversion, as the key
// tells), else from those given.
gSharedTransform BuildCharged(const TransformKey& key, cmsHPROFILE input, cmsHPROFILE output,
                              const std::shared_ptr<gColourMemoryAccount>& held)
{
    const gColourMemoryCharge charge(held);
    const OwnProfile ownInput(key.input);
    const OwnProfile ownOutput(key.output);
    return Build(ownInput.profile ? ownInput.profile : input, key.inputFormat,
                 ownOutput.profile ? ownOutput.profile : output, key.outputFormat);
}

cmsContext SilentContext()
{
    cmsContext made = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(made, [](cmsContext, cmsUInt32Number, const char*) {});
    return made;
}
} // namespace

cmsContext gBuiltInProfileContext(gBuiltInProfile recipe)
{
    static const std::array<cmsContext, kRecipes.size()> contexts = {SilentContext(), SilentContext(), SilentContext()};
    return contexts[static_cast<size_t>(recipe)];
}

gSharedTransform gSharedTransformFor(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                                     cmsUInt32Number outputFormat)
{
    if (!input || !output || !inputFormat || !outputFormat)
        return nullptr;
    TransformKey key{KeyOf(input), inputFormat, KeyOf(output), outputFormat};
    if (key.input.kind == ProfileKey::Kind::None || key.output.kind == ProfileKey::Kind::None ||
        key.Bytes() > kSharedTransformBytes)
        return Build(input, inputFormat, output, outputFormat);

    Cache& cache = TheCache();
    std::promise<gSharedTransform> building;
    std::unique_lock<std::mutex> lock(cache.mutex);
    const auto found =
        std::find_if(cache.entries.begin(), cache.entries.end(), [&](const Entry& entry) { return entry.key == key; });
    if (found != cache.entries.end())
    {
        cache.entries.splice(cache.entries.begin(), cache.entries, found);
        const std::shared_future<gSharedTransform> transform = found->transform;
        lock.unlock();
        return transform.get();
    }
    const std::shared_future<gSharedTransform> transform = building.get_future().share();
    std::shared_ptr<gColourMemoryAccount> held;
    try
    {
        held = std::make_shared<gColourMemoryAccount>();
    }
    catch (const std::bad_alloc&)
    {
        lock.unlock();
        return Build(input, inputFormat, output, outputFormat);
    }
    cache.entries.push_front(Entry{key, transform, held});
    cache.KeepWithinBounds();
    lock.unlock();

    gSharedTransform built = BuildCharged(key, input, output, held);
    building.set_value(built);
    lock.lock();
    // Nothing is kept for a failure, nor for a transform whose entry alone
    // holds more than the bound: its entry goes (unless it went meanwhile),
    // and whoever waited on it has it all the same. Others make room for
    // one that fits.
    const auto entry =
        std::find_if(cache.entries.begin(), cache.entries.end(), [&](const Entry& kept) { return kept.held == held; });
    if (entry != cache.entries.end() && (!built || key.Bytes() + held->Bytes() > kSharedTransformBytes))
        cache.entries.erase(entry);
    cache.KeepWithinBounds();
    return built;
}

size_t gSharedTransformBytes()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.Bytes();
}
