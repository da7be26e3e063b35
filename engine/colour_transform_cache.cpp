#include "engine/colour_transform_cache.h"

#include "engine/colour_transforms.h"
#include "image/colour_profile/held_profile.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// Transforms kept: a few photographs' profiles besides the common ones.
constexpr size_t kKeptTransforms = 8;

// What a transform holds besides its key, counted for every entry: LittleCMS
// precalculates the conversions asked for here into one table of at most 49
// points a side and three 16-bit samples a point (0.7 MB), with a few
// curves before it.
constexpr size_t kTransformBytes = size_t(1) << 20;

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

    // What an entry under this key holds, by the cache's account.
    size_t Bytes() const
    {
        return input.size + output.size + kTransformBytes;
    }
};

struct Entry
{
    TransformKey key;
    std::shared_future<gSharedTransform> transform;
};

// The transforms most recently asked for first, and what they hold. Never
// destroyed: a thread still building at exit finds it in place.
struct Cache
{
    std::mutex mutex;
    std::list<Entry> entries;
    size_t bytes = 0;

    // Both under the mutex.
    void Forget(std::list<Entry>::iterator entry)
    {
        bytes -= entry->key.Bytes();
        entries.erase(entry);
    }
    void KeepWithinBounds()
    {
        while (entries.size() > kKeptTransforms || bytes > kSharedTransformBytes)
            Forget(std::prev(entries.end()));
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
    cache.bytes += key.Bytes();
    cache.entries.push_front(Entry{std::move(key), transform});
    cache.KeepWithinBounds();
    lock.unlock();

    gSharedTransform built = Build(input, inputFormat, output, outputFormat);
    building.set_value(built);
    if (!built)
    {
        // Nothing is kept for a failure: the entry goes (unless it went
        // meanwhile), and whoever waited on it has its null.
        lock.lock();
        for (auto entry = cache.entries.begin(); entry != cache.entries.end();)
        {
            const auto next = std::next(entry);
            if (entry->transform.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                !entry->transform.get())
                cache.Forget(entry);
            entry = next;
        }
    }
    return built;
}

size_t gSharedTransformBytes()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.bytes;
}
