/*
 * Makes a dialog in a fixed order: the window must exist before createControls can add children to
 * it, and the sizer before the dialog can be fitted.
 */
#include "ui/dialog_window.h"

#include <wx/sizer.h>

bool gCreateFittedDialog(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size, long style, const std::function<void()>& createControls)
{
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!dialog->Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    createControls();
    if (dialog->GetSizer())
        dialog->GetSizer()->SetSizeHints(dialog);
    // Centred last, since fitting may change the size.
    dialog->Centre(wxBOTH);
    return true;
}
