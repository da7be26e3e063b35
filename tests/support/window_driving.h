#pragma once

// Working a window as a user does: controls change through their own events,
// and the test waits on the event loop for what follows.

#include <functional>

class wxCheckBox;
class wxChoice;
class wxSlider;
class wxWindow;

namespace testsupport
{
// Runs the event loop until the condition holds or the limit passes.
bool PumpUntil(const std::function<bool()>& condition, double seconds = 30);

// Runs the event loop for the given time.
void Pump(double seconds);

// Selects the entry, sets the value or ticks the box, and sends the control's
// event as a click or drag would.
void Choose(wxChoice* choice, int entry);
void Slide(wxSlider* slider, int value);
void Tick(wxCheckBox* check, bool value);

// A real click with the left mouse button in the middle of the window,
// through the display server; the events are handled before it returns.
// Only from the event loop itself, never from inside a yield.
void ClickOn(wxWindow* window);

// The program looks for the film pack beside itself; the program folder of a
// test is its own build folder, so the built pack is linked in there.
bool LinkFilmPack();
} // namespace testsupport
