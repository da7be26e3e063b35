#include "engine/colour_transform_cache.h"

#include "engine/colour_transforms.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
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

// What tells a profile from others that convert differently: its bytes as
// LittleCMS writes it, with the fields above cleared, after a mark of where
// it came from. A profile read from bytes writes back what it read; one of
// the engine's own is told from the others by what it writes. Empty for any
// other, or when it cannot be written.
std::vector<unsigned char> ProfileKey(cmsHPROFILE profile)
{
    if (!profile)
        return {};
    unsigned char origin;
    if (cmsGetProfileContextID(profile) == gBuiltInProfileContext())
        origin = 'B';
    else if (cmsGetProfileIOhandler(profile))
        origin = 'R';
    else
        return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < kHeaderBytes)
        return {};
    std::vector<unsigned char> bytes(size + 1);
    if (!cmsSaveProfileToMem(profile, bytes.data() + 1, &size) || size + 1 != bytes.size())
        return {};
    bytes[0] = origin;
    std::fill_n(bytes.begin() + 1 + kDateAt, kDateBytes, 0);
    std::fill_n(bytes.begin() + 1 + kIdAt, kIdBytes, 0);
    return bytes;
}

struct TransformKey
{
    std::vector<unsigned char> input;
    cmsUInt32Number inputFormat = 0;
    std::vector<unsigned char> output;
    cmsUInt32Number outputFormat = 0;

    bool operator==(const TransformKey& other) const
    {
        return inputFormat == other.inputFormat && outputFormat == other.outputFormat && input == other.input &&
               output == other.output;
    }
};

struct Entry
{
    TransformKey key;
    std::shared_future<gSharedTransform> transform;
};

// The transforms most recently asked for first. Never destroyed: a thread
// still building at exit finds it in place.
struct Cache
{
    std::mutex mutex;
    std::list<Entry> entries;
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
} // namespace

cmsContext gBuiltInProfileContext()
{
    static const cmsContext context = [] {
        cmsContext made = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(made, [](cmsContext, cmsUInt32Number, const char*) {});
        return made;
    }();
    return context;
}

gSharedTransform gSharedTransformFor(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                                     cmsUInt32Number outputFormat)
{
    if (!input || !output || !inputFormat || !outputFormat)
        return nullptr;
    TransformKey key{ProfileKey(input), inputFormat, ProfileKey(output), outputFormat};
    if (key.input.empty() || key.output.empty())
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
    cache.entries.push_front(Entry{std::move(key), transform});
    if (cache.entries.size() > kKeptTransforms)
        cache.entries.pop_back();
    lock.unlock();

    gSharedTransform built = Build(input, inputFormat, output, outputFormat);
    building.set_value(built);
    if (!built)
    {
        // Nothing is kept for a failure: the entry goes (unless it went
        // meanwhile), and whoever waited on it has its null.
        lock.lock();
        cache.entries.remove_if([&](const Entry& entry) {
            return entry.transform.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   !entry.transform.get();
        });
    }
    return built;
}
