#include "ui/load_error_message.h"

#include "image/image.h"

#include <wx/intl.h>

wxString gLoadErrorMessage(const wxString& path)
{
    const wxString message = wxString::Format(_("Error loading %s"), path);
    wxString reason = gImage::GetLoadError();
    if (reason.empty())
        return message;
    // The loader's reasons are phrases; the message box shows a sentence.
    reason[0] = wxToupper(reason[0]);
    return message + "\n\n" + reason + ".";
}
