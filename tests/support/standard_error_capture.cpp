/*
 * Points descriptor 2 at a memory file, so that writes bypassing stdio are caught too. Text ends
 * the capture before it reads, and ToolkitWarnings picks the toolkit's lines out of such text.
 */
#include "tests/support/standard_error_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace testsupport
{
StandardErrorCapture::StandardErrorCapture()
{
    std::fflush(stderr);
    m_file = memfd_create("standard error", MFD_CLOEXEC);
    if (m_file < 0)
        return;
    m_saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (m_saved >= 0 && dup2(m_file, 2) != 2)
    {
        close(m_saved);
        m_saved = -1;
    }
}

StandardErrorCapture::~StandardErrorCapture()
{
    Restore();
    if (m_file >= 0)
        close(m_file);
}

void StandardErrorCapture::Restore()
{
    if (m_saved < 0)
        return;
    // What stdio still buffers must reach the memory file before descriptor 2 moves back.
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
}

std::string StandardErrorCapture::Text()
{
    Restore();
    std::string text;
    if (m_file < 0)
        return text;
    char buffer[4096];
    off_t offset = 0;
    for (;;)
    {
        // Writes through descriptor 2 moved the offset it shares with m_file to the end, where a
        // plain read would find nothing; pread starts from its own.
        const ssize_t n = pread(m_file, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

std::string ToolkitWarnings(const std::string& text)
{
    std::istringstream lines(text);
    std::string line, found;
    while (std::getline(lines, line))
        if (line.find("Gtk-") != std::string::npos || line.find("Gdk-") != std::string::npos ||
            line.find("GLib-") != std::string::npos)
            found += line + "\n";
    // A last line without a newline gains one here.
    return found;
}
} // namespace testsupport
