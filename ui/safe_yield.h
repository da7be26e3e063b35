#pragma once

// Letting waiting events run inside a long operation on the user-interface
// thread while user input stays away from the windows the operation is
// changing.
//
// Normally every top-level window is disabled for the yield. A long operation
// that must stay answerable (the batch run with its Cancel button) names its
// dialog for its length; that dialog then stays enabled, and the operation
// disables its other controls itself. Disabling it would draw the dialog
// greyed, and a click on Cancel that lands meanwhile would be lost.

class wxWindow;

// Processes pending events with every top-level window but the kept one
// disabled; nothing when a yield is already under way further up the stack.
void gSafeYield();

// Keeps a window enabled through every gSafeYield of a scope; scopes nest.
class gSafeYieldKeeps
{
public:
    explicit gSafeYieldKeeps(wxWindow* window);
    ~gSafeYieldKeeps();

    gSafeYieldKeeps(const gSafeYieldKeeps&) = delete;
    gSafeYieldKeeps& operator=(const gSafeYieldKeeps&) = delete;

private:
    wxWindow* previous;
};
