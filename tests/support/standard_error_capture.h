#pragma once

// What is written to standard error while a test runs: the toolkit's own
// warnings (GTK's criticals among them) go there whoever prints them.

#include <string>

namespace testsupport
{
// Everything written to file descriptor 2 while it lives, whoever writes it,
// goes to a file of its own instead.
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // False when standard error could not be taken over.
    bool Capturing() const
    {
        return m_saved >= 0;
    }

    // Gives standard error back and answers what was written to it.
    std::string Text();

private:
    void Restore();

    int m_file = -1;
    int m_saved = -1;
};

// The lines of `text` that the toolkit and its libraries print as warnings
// and errors (Gtk-, Gdk-, GLib- and GLib-GObject- lines).
std::string ToolkitWarnings(const std::string& text);
} // namespace testsupport
