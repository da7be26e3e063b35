/*
 * Answers the main window's questions about dropped names, typed factors, zoom entries, save
 * paths, pixels, timer steps and frame geometry. The functions keep no state between calls and
 * work from their arguments; the file comparison also asks the file system, and so does the save
 * proposal, which relies on it. Where an answer comes through an output pointer, it is written
 * only on success, so a caller's old value survives a refusal.
 */
#include "app/main_window_rules.h"

#include "ktl/src/file.h"

#include <wx/filename.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

bool gAcceptDroppedFiles(const wxArrayString& names)
{
    // Without this test an empty list would pass the loop unchecked and be accepted.
    if (names.empty())
        return false;
    for (const wxString& name : names)
    {
        wxString extension;
        gSplitPath(name, nullptr, nullptr, &extension);
        extension.MakeLower();
        if (extension != ".tif" && extension != ".tiff" && extension != ".jpg" && extension != ".png" &&
            extension != ".psd")
            return false;
    }
    return true;
}

namespace
{
// The whole text as a number in the user's conventions or in plain C ones.
bool ToNumber(const wxString& text, double* value)
{
    // The user's locale is tried first; the C form, with a decimal point, is only the fallback.
    return text.ToDouble(value) || text.ToCDouble(value);
}
} // namespace

bool gParseFilmFactor(const wxString& text, float* factor)
{
    const wxString trimmed = wxString(text).Trim(true).Trim(false);
    if (trimmed.empty())
        return false;

    // Tries the text as typed, then with commas only, then with points only. In a locale with
    // decimal points "12,5" fails twice and succeeds as "12.5", giving 0.125. "1.234,5" has two
    // separators in each spelling and is refused.
    double value = 0.0;
    wxString commas = trimmed;
    commas.Replace(".", ",");
    wxString points = commas;
    points.Replace(",", ".");
    if (!ToNumber(trimmed, &value) && !ToNumber(commas, &value) && !ToNumber(points, &value))
        return false;

    // The checks look at the narrowed float, since a tiny positive double can become 0 there. The
    // finite test is needed for NaN, which would slip through both comparisons. "100" gives 1 and
    // passes; "150" gives 1.5 and is refused.
    const float candidate = static_cast<float>(value / 100.0);
    if (!std::isfinite(candidate) || candidate <= 0.0f || candidate > 1.0f)
        return false;
    *factor = candidate;
    return true;
}

wxString gFormatFilmFactor(float factor)
{
    // Writes a decimal point in every locale, so 0.125 becomes "12.50", which gParseFilmFactor
    // reads back.
    return wxString::FromCDouble(factor * 100.0f, 2);
}

int gZoomInStep(int entry)
{
    switch (entry)
    {
    case 0:
        return 4; // from fitting to 25 %
    case 2:
    case 3:
    case 4:
        // Entries run from large to small scale, so zooming in subtracts: 3 (50 %) becomes 2 (75
        // %).
        return entry - 1;
    default:
        return entry; // 100 % is the largest step
    }
}

int gZoomOutStep(int entry)
{
    switch (entry)
    {
    case 4:
        return 0; // from 25 % back to fitting
    case 1:
    case 2:
    case 3:
        return entry + 1;
    default:
        // Also returns -1, the value for no selection, unchanged.
        return entry; // fitting is the smallest step
    }
}

int gClampImageResolution(int percent)
{
    if (percent > 100)
        return 100;
    if (percent < 25)
        return 25;
    return percent;
}

bool gIsSameFile(const wxString& target, const wxString& source)
{
    // Two empty paths would otherwise compare as equal. This also ends the loop in
    // gProposeSavePath at once when no photograph is open.
    if (target.empty() || source.empty())
        return false;

    wxFileName a(target), b(source);
    a.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    b.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    if (a.GetFullPath() == b.GetFullPath())
        return true;

    // Another name for the same file: a link, or a folder reached twice.
    struct stat sa, sb;
    // If either file cannot be examined, they count as different; a proposed file that does not
    // exist yet ends here.
    if (stat(a.GetFullPath().utf8_str(), &sa) != 0 || stat(b.GetFullPath().utf8_str(), &sb) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

wxString gProposeSavePath(const wxString& savePath, const wxString& currentPath, const wxString& lastImageFolder)
{
    wxString base;
    if (!savePath.empty())
        base = savePath;
    else if (!currentPath.empty())
        base = currentPath;
    else
    {
        base = lastImageFolder;
        gAppendSeparator(base);
        base += "Untitled.tif";
    }

    wxString folder, name;
    gSplitPath(base, &folder, &name, nullptr);
    // With "/p/a.tif" open and no save path, the first proposal is the photograph itself, so
    // "/p/a-bw.tif" follows. Should that be a link to the photograph, "/p/a-bw2.tif" is next.
    wxString proposal = folder + name + ".tif";
    // Saving never replaces the opened photograph (a TIFF opened for editing).
    for (int n = 1; gIsSameFile(proposal, currentPath); ++n)
        proposal = folder + name + (n == 1 ? wxString("-bw") : wxString::Format("-bw%d", n)) + ".tif";
    return proposal;
}

namespace
{
template <class Sample> bool RowsNeutral(const unsigned char* data, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y)
    {
        // Widened before multiplying, because the offset of a late row in a large image can exceed
        // an int.
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x)
        {
            Sample argb[4];
            // Copied rather than read through a cast pointer, as a row need not be aligned for
            // 16-bit samples.
            std::memcpy(argb, row + static_cast<std::ptrdiff_t>(x) * sizeof argb, sizeof argb);
            if (argb[1] != argb[2] || argb[2] != argb[3])
                return false;
        }
    }
    return true;
}
} // namespace

bool gIsNeutralARGB(const void* data, int width, int height, int stride, int bytesPerPixel)
{
    if (!data || width <= 0 || height <= 0)
        return true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytesPerPixel == 4)
        return RowsNeutral<std::uint8_t>(bytes, width, height, stride);
    if (bytesPerPixel == 8)
        return RowsNeutral<std::uint16_t>(bytes, width, height, stride);
    // Other pixel sizes are answered without reading the data.
    return true;
}

gTimerStep gNextTimerStep(bool filesPending, bool startupTickPending, int resizeCountdown)
{
    // The order is the priority, and a tick takes one step: with a start-up tick pending and a
    // countdown of 3, start-up ends first and the countdown waits.
    if (filesPending)
        return gTimerStep::TakePendingFiles;
    if (startupTickPending)
        return gTimerStep::EndStartup;
    if (resizeCountdown > 0)
        return gTimerStep::CountDown;
    return gTimerStep::Stop;
}

wxSize gMinimumFrameSize(const wxSize& layout, const wxRect& clientArea)
{
    return wxSize(std::min(layout.x, clientArea.width), std::min(layout.y, clientArea.height));
}

wxRect gStartingFrameRect(const wxSize& layout, const wxSize& preferred, const wxRect& clientArea)
{
    const wxSize least = gMinimumFrameSize(layout, clientArea);
    // Layout 900 x 700, preferred 800 x 1200 and an area of 1000 x 1000 give 900 x 1000.
    const wxSize size(std::min(std::max(preferred.x, least.x), clientArea.width),
                      std::min(std::max(preferred.y, least.y), clientArea.height));
    return wxRect(
        wxPoint(clientArea.x + (clientArea.width - size.x) / 2, clientArea.y + (clientArea.height - size.y) / 2), size);
}

bool gGrownFrameRect(const wxRect& frame, const wxSize& needed, const wxRect& clientArea, wxRect* grown)
{
    if (frame.width >= needed.x && frame.height >= needed.y)
        return false;
    wxRect rect(frame.GetPosition(), wxSize(std::max(frame.width, needed.x), std::max(frame.height, needed.y)));
    // GetRight is the last column inside the area, hence the + 1. In an area from 0 to 999, a
    // frame at 700 grown to 400 wide moves to 600. If it is wider than the area, the outer max
    // keeps its left edge at the area's.
    rect.x = std::max(clientArea.x, std::min(rect.x, clientArea.GetRight() + 1 - rect.width));
    rect.y = std::max(clientArea.y, std::min(rect.y, clientArea.GetBottom() + 1 - rect.height));
    *grown = rect;
    return true;
}
