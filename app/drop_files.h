#pragma once
// Files dropped on the preview: one is opened like a file from the open
// dialog, several go to the batch dialog. Both travel as pending files that
// the main window's timer takes up.

#include <wx/dnd.h>

class CMainDialog;

class CDropFiles : public wxFileDropTarget
{
public:
    explicit CDropFiles(CMainDialog* owner) : owner(owner)
    {
    }
    ~CDropFiles() override = default;

    // The drop position is not used. Refused (false) when any name is not an
    // image file the preview takes (see gAcceptDroppedFiles).
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    CMainDialog* owner;
};
