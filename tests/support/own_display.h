#pragma once

namespace testsupport
{
// A display server of the test program's own (Xvfb at 1280x1024, 24 bits).
// ctest runs many test programs at once; on one shared display their windows
// cover each other, so that a real click lands in another program's window
// and a screen capture shows another program's pixels.
class OwnDisplay
{
public:
    OwnDisplay() = default;
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Starts the server and points DISPLAY at it (children started later
    // inherit it); false, with DISPLAY untouched, when no server can be had.
    bool Start();

private:
    int server = -1; // the server's process id
    int owner = -1;  // the process that started it
};
} // namespace testsupport
