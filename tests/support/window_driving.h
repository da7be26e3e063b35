#pragma once

// Working a window as a user does: controls change through their own events,
// and the test waits on the event loop for what follows.

#include "tests/support/hang_limit.h"

#include <functional>

class wxCheckBox;
class wxChoice;
class wxSlider;
class wxWindow;

namespace testsupport
{
// Runs the event loop until the condition holds: false only when it has not
// held within the hang limit, or within `seconds`, which only a check that
// something does not happen gives.
bool PumpUntil(const std::function<bool()>& condition, double seconds = kHangLimit.count());

// Runs the event loop for the given time: for checks that something does not
// happen meanwhile.
void Pump(double seconds);

// Selects the entry, sets the value or ticks the box, and sends the control's
// event as a click or drag would.
void Choose(wxChoice* choice, int entry);
void Slide(wxSlider* slider, int value);
void Tick(wxCheckBox* check, bool value);

// A real click with the left mouse button in the middle of the window,
// through the display server; the events it makes are handled before it
// returns. Only from the event loop itself, never from inside a yield.
void ClickOn(wxWindow* window);

// The program looks for the film pack beside itself; the program folder of a
// test is its own build folder, so the built pack is linked in there.
bool LinkFilmPack();
} // namespace testsupport
