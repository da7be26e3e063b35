// What the loader and the save spend on what a decoding process taken over by
// a crafted file may send, each case in a process of its own (its peak memory
// is its own): FreeImage metadata records taken and saved into a TIFF (a
// million one-byte records; 100 and 400 IPTC keywords of 20 KB; the most the
// check lets through, 500 keywords of 2000 bytes), and a message line of
// 64 MB logged. "unchecked" takes everything as the loader did before its
// records' check and messages' bounds; "checked" is the loader's own code.
// Goal: each checked case within a second and 100 MB, whatever was sent.

#include "image/decode_result.h"
#include "image/decoder_messages.h"
#include "image/metadata_records.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct gCost
{
    double loadSeconds = 0;
    double saveSeconds = 0;
};

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `work` in a child process; its cost and its peak resident memory.
gCost InChild(const std::function<void(gCost*)>& work, double* peakMegabytes)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        gCost cost;
        work(&cost);
        [[maybe_unused]] const ssize_t written = write(pipe[1], &cost, sizeof cost);
        _exit(0);
    }
    close(pipe[1]);
    gCost cost;
    [[maybe_unused]] const ssize_t got = read(pipe[0], &cost, sizeof cost);
    close(pipe[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    *peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return cost;
}

// `times` records of `model`, each with a name of its own (FreeImage keeps
// one tag for each name) and a value of `bytes` bytes.
std::vector<unsigned char> Records(uint32_t model, uint32_t id, uint32_t type, const std::string& name, size_t bytes,
                                   size_t times)
{
    std::vector<unsigned char> records;
    for (size_t i = 0; i < times; ++i)
    {
        const std::string key = name + std::to_string(i);
        const gMetadataRecordHeader header{model,
                                           id,
                                           type,
                                           static_cast<uint32_t>(bytes),
                                           static_cast<uint32_t>(bytes),
                                           static_cast<uint32_t>(key.size())};
        const size_t at = records.size();
        records.resize(at + sizeof header + key.size() + bytes, 'v');
        std::memcpy(records.data() + at, &header, sizeof header);
        std::memcpy(records.data() + at + sizeof header, key.data(), key.size());
    }
    return records;
}

// Every record given to FreeImage, as the loader took them before its check.
FIBITMAP* UncheckedBitmap(const gDecodeResult& result)
{
    FIBITMAP* bitmap = FreeImage_Allocate(1, 1, 8);
    size_t at = 0;
    while (at + sizeof(gMetadataRecordHeader) <= result.metadataBytes)
    {
        gMetadataRecordHeader record;
        std::memcpy(&record, result.metadata + at, sizeof record);
        at += sizeof record;
        const std::string key(reinterpret_cast<const char*>(result.metadata + at), record.keyBytes);
        at += record.keyBytes;
        FITAG* tag = FreeImage_CreateTag();
        FreeImage_SetTagKey(tag, key.c_str());
        FreeImage_SetTagID(tag, static_cast<WORD>(record.id));
        FreeImage_SetTagType(tag, static_cast<FREE_IMAGE_MDTYPE>(record.type));
        FreeImage_SetTagCount(tag, record.count);
        FreeImage_SetTagLength(tag, record.valueBytes);
        FreeImage_SetTagValue(tag, result.metadata + at);
        FreeImage_SetMetadata(static_cast<FREE_IMAGE_MDMODEL>(record.model), bitmap, key.c_str(), tag);
        FreeImage_DeleteTag(tag);
        at += record.valueBytes;
    }
    return bitmap;
}

// Takes the records and saves a 64 x 64 grey TIFF with them, as the save does.
void TakeAndSave(const std::vector<unsigned char>& records, bool checked, gCost* cost)
{
    FreeImage_Initialise(FALSE);
    gDecodeResult result;
    result.metadata = records.data();
    result.metadataBytes = records.size();
    auto start = std::chrono::steady_clock::now();
    gMetadataRecordsLeftOut leftOut;
    FIBITMAP* source = checked ? gMetadataBitmap(result, &leftOut) : UncheckedBitmap(result);
    cost->loadSeconds = Since(start);
    start = std::chrono::steady_clock::now();
    FIBITMAP* grey = FreeImage_AllocateT(FIT_UINT16, 64, 64, 16);
    FreeImage_CloneMetadata(grey, source);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_TIFF, grey, memory, TIFF_NONE);
    cost->saveSeconds = Since(start);
}

// Logs the message text, as the loader does.
class gDroppingLog : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override
    {
    }
};

void LogMessages(const std::string& messages, bool checked, gCost* cost)
{
    wxInitializer toolkit;
    wxLog::SetActiveTarget(new gDroppingLog);
    const auto start = std::chrono::steady_clock::now();
    if (checked)
    {
        for (const std::string& line : gBoundedMessageLines(messages.data(), messages.size()))
            wxLogError("%s", wxString::FromUTF8(line.data(), line.size()));
    }
    else
    {
        // Every line, whole, as the loader logged them before their bounds.
        const char* line = messages.data();
        const char* const end = line + messages.size();
        while (line < end)
        {
            const char* stop = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
            if (!stop)
                stop = end;
            const wxString text = wxString::FromUTF8(line, static_cast<size_t>(stop - line));
            if (!text.empty())
                wxLogError("%s", text);
            line = stop + 1;
        }
    }
    cost->loadSeconds = Since(start);
}

void Report(benchmark::State& state, const std::function<void(gCost*)>& work)
{
    for (auto _ : state)
    {
        double peak = 0;
        const gCost cost = InChild(work, &peak);
        state.SetIterationTime(cost.loadSeconds + cost.saveSeconds);
        state.counters["load_s"] = cost.loadSeconds;
        state.counters["save_s"] = cost.saveSeconds;
        state.counters["peak_MB"] = peak;
    }
}

void MillionRecords(benchmark::State& state)
{
    const std::vector<unsigned char> records = Records(FIMD_COMMENTS, 0, FIDT_BYTE, "C", 1, 1000000);
    Report(state, [&](gCost* cost) { TakeAndSave(records, state.range(0) != 0, cost); });
}

void IptcRecords(benchmark::State& state)
{
    const std::vector<unsigned char> records =
        Records(FIMD_IPTC, 0x0219, FIDT_ASCII, "Keywords", static_cast<size_t>(state.range(2)),
                static_cast<size_t>(state.range(1)));
    Report(state, [&](gCost* cost) { TakeAndSave(records, state.range(0) != 0, cost); });
}

void MessageLine(benchmark::State& state)
{
    const std::string messages(size_t(64) << 20, 'x');
    Report(state, [&](gCost* cost) { LogMessages(messages, state.range(0) != 0, cost); });
}

} // namespace

// Argument 0: unchecked, 1: checked.
BENCHMARK(MillionRecords)->ArgName("checked")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IptcRecords)
    ->ArgNames({"checked", "records", "bytes"})
    ->Args({0, 100, 20000})
    ->Args({1, 100, 20000})
    ->Args({0, 400, 20000})
    ->Args({1, 400, 20000})
    // The most the check lets through: the bound of records, of a megabyte in all.
    ->Args({1, 500, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(MessageLine)->ArgName("checked")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
