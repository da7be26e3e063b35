/*
 * Takes a list of photographs one by one through an output check, loading, preparation for a new
 * size and rendering, and words the outcomes as a summary. Files are compared by device and inode,
 * not by path text. The identities of the inputs are gathered before the first render, so that an
 * early output cannot land on a later input. A skipped file lets the run go on, while a failed
 * load or save ends it.
 */
#include "ui/batch_runner.h"

#include "ktl/src/file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
// A file's identity on disk, so that a second path to the same file (a link,
// "./", another spelling) is still recognised as that file.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

bool IdentifyFile(const wxString& path, FileId* id)
{
    // stat follows symbolic links, so a link yields the identity of the file it points to.
    struct stat info;
    if (stat(path.utf8_string().c_str(), &info) != 0)
        return false;
    id->device = info.st_dev;
    id->inode = info.st_ino;
    return true;
}

bool Contains(const std::vector<FileId>& ids, const FileId& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the output can be written, and if not, why.
gBatchOutcome CheckOutput(const wxString& output, const std::vector<FileId>& inputs, const std::vector<FileId>& open,
                          const std::vector<FileId>& written, gBatchView& view)
{
    // Written as the answer here only means that nothing stands in the way; gRunBatch sets the
    // real outcome after the render.
    FileId existing;
    // A path that stat cannot find is free to write.
    if (!IdentifyFile(output, &existing))
        return gBatchOutcome::Written;
    // The three identity tests come before the overwrite question, so switching overwriting on
    // cannot lift them. With inputs a.jpg and a.png, both bound for a.tif, the second is skipped
    // as a duplicate even then.
    if (Contains(inputs, existing))
        return gBatchOutcome::SkippedInput;
    if (Contains(open, existing))
        return gBatchOutcome::SkippedOpenImage;
    if (Contains(written, existing))
        return gBatchOutcome::SkippedDuplicate;
    if (!view.OverwriteExisting())
        return gBatchOutcome::SkippedExisting;
    return gBatchOutcome::Written;
}

wxString Describe(gBatchOutcome outcome)
{
    switch (outcome)
    {
    case gBatchOutcome::NotReached:
        return "not processed";
    case gBatchOutcome::Written:
        return "written";
    case gBatchOutcome::SkippedExisting:
        return "skipped: the output file exists";
    case gBatchOutcome::SkippedInput:
        return "skipped: the output file is one of the input files";
    case gBatchOutcome::SkippedOpenImage:
        return "skipped: the output file is the photograph open in the main window";
    case gBatchOutcome::SkippedDuplicate:
        return "skipped: an earlier file was written under the same name";
    case gBatchOutcome::LoadFailed:
        return "could not be loaded";
    case gBatchOutcome::SaveFailed:
        return "could not be saved";
    case gBatchOutcome::Cancelled:
        return "cancelled";
    }
    // Without a default case the compiler can warn when a new outcome has no text; this line only
    // serves values outside the enumeration.
    return wxString();
}

wxString FileNameOf(const wxString& path)
{
    wxString name, extension;
    gSplitPath(path, nullptr, &name, &extension);
    return name + extension;
}
} // namespace

wxString gBatchOutputPath(const wxString& folder, const wxString& input)
{
    // Only the last extension is dropped: "shots/a.b.jpg" into "out" gives "out/a.b.tif".
    wxString name;
    gSplitPath(input, nullptr, &name, nullptr);
    wxString output = folder;
    gAppendSeparator(output);
    return output + name + ".tif";
}

bool gMakeOutputFolder(const wxString& folder, wxString* reason)
{
    const std::filesystem::path path(folder.utf8_string());
    // The error-code overloads report failure here instead of throwing.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    std::filesystem::create_directories(path, error);
    // Success is judged by a second look at the path, as create_directories returns whether it
    // created something, not whether the folder is there.
    if (!error && std::filesystem::is_directory(path, error))
        return true;
    if (reason)
        *reason = error ? wxString::FromUTF8(error.message()) : wxString("It is not a folder.");
    return false;
}

int gBatchTotalGauge(int index, int count)
{
    if (count <= 0)
        return 1;
    // Computed in floating point and cut down: file 1 of 3 gives 33, file 0 gives 0 and is raised
    // to 1, and file 999 of 1000 gives 99. With index below count this never reaches 100, which
    // gRunBatch shows itself after the loop.
    const int value = static_cast<int>(index * 100.0 / count);
    return value < 1 ? 1 : value;
}

int gBatchImageGauge(int total, int done)
{
    if (total == 0)
        return 1;
    // A report of 12 out of 10 becomes 12 out of 12, so the gauge stops at 100.
    if (total < done)
        total = done;
    const int value = static_cast<int>(done * 100.0 / total);
    return value < 1 ? 1 : value;
}

std::vector<gBatchFileResult> gRunBatch(const wxArrayString& inputs, const wxString& outputFolder, gBatchView& view,
                                        gBatchEngine& engine, const wxString& openImage)
{
    const int count = static_cast<int>(inputs.size());
    std::vector<gBatchFileResult> results(count);
    std::vector<FileId> inputIds;
    for (int i = 0; i < count; ++i)
    {
        results[i].input = inputs[i];
        results[i].output = gBatchOutputPath(outputFolder, inputs[i]);
        FileId id;
        // An input that cannot be identified still keeps its place in the results and fails, if at
        // all, when it is loaded.
        if (IdentifyFile(inputs[i], &id))
            inputIds.push_back(id);
    }

    std::vector<FileId> openIds;
    FileId open;
    if (!openImage.empty() && IdentifyFile(openImage, &open))
        openIds.push_back(open);

    std::vector<FileId> writtenIds;
    // No image has this size, so the first loaded file always triggers PrepareForNewSize.
    wxSize lastSize(-1, -1);
    int i = 0;
    for (; i < count; ++i)
    {
        gBatchFileResult& result = results[i];
        if (view.IsCancelled())
            break;
        view.ShowTotalProgress(gBatchTotalGauge(i, count));
        view.ShowFile(i);

        const gBatchOutcome check = CheckOutput(result.output, inputIds, openIds, writtenIds, view);
        if (check != gBatchOutcome::Written)
        {
            result.outcome = check;
            continue;
        }

        wxSize size;
        if (!engine.LoadSource(result.input, &size))
        {
            // A load stopped by Cancel is no broken file: it is not reported as one.
            result.outcome = view.IsCancelled() ? gBatchOutcome::Cancelled : gBatchOutcome::LoadFailed;
            if (result.outcome == gBatchOutcome::LoadFailed)
                view.ReportLoadError(result.input);
            // The files after this one keep NotReached, unless the cancel pass below changes them.
            break;
        }
        // lastSize changes only after a successful load, so skipped files between two images of
        // equal size cause no new preparation.
        if (size != lastSize)
        {
            lastSize = size;
            engine.PrepareForNewSize();
        }
        if (!engine.RenderAndSave(result.input, result.output))
        {
            result.outcome = view.IsCancelled() ? gBatchOutcome::Cancelled : gBatchOutcome::SaveFailed;
            break;
        }
        result.outcome = gBatchOutcome::Written;
        FileId id;
        // Identified only after the render, because the output may not have existed before it.
        if (IdentifyFile(result.output, &id))
            writtenIds.push_back(id);

        // A cancel taken up here leaves the finished file as Written; the test at the top of the
        // loop then stops the run before the next one.
        view.YieldSafely();
    }
    // A run that stopped part-way keeps the share it had reached: the total
    // is complete only when every file was taken up.
    if (i == count)
        view.ShowTotalProgress(100);
    // The files a cancel kept the run from are listed as cancelled, not as
    // left over by a failure.
    if (view.IsCancelled())
    {
        for (gBatchFileResult& result : results)
        {
            // Only untouched entries change, so skipped files keep their own reason.
            if (result.outcome == gBatchOutcome::NotReached)
                result.outcome = gBatchOutcome::Cancelled;
        }
    }
    return results;
}

wxString gBatchSummary(const std::vector<gBatchFileResult>& results)
{
    // The limit holds for each of the two lists separately. With 25 files not written, 20 lines
    // appear, followed by "... and 5 more".
    const size_t kMaxLines = 20;
    wxString lines;
    size_t listed = 0;
    size_t notWritten = 0;
    wxString writtenNames;
    size_t written = 0;
    for (const gBatchFileResult& result : results)
    {
        if (result.outcome == gBatchOutcome::Written)
        {
            // After a cancel or a failure the user needs to know which files are done.
            if (written < kMaxLines)
                writtenNames << (written ? ", " : "") << FileNameOf(result.input);
            ++written;
            continue;
        }
        ++notWritten;
        if (listed < kMaxLines)
        {
            lines << "\n" << FileNameOf(result.input) << ": " << Describe(result.outcome);
            ++listed;
        }
    }
    // An empty list of results also ends here, with an empty summary.
    if (notWritten == 0)
        return wxString();
    wxString summary = wxString::Format("%zu of %zu files were not written:\n", notWritten, results.size());
    summary << lines;
    if (notWritten > listed)
        summary << wxString::Format("\n... and %zu more", notWritten - listed);
    if (written > 0)
    {
        summary << "\n\nWritten: " << writtenNames;
        if (written > kMaxLines)
            summary << wxString::Format(" and %zu more", written - kMaxLines);
    }
    return summary;
}
