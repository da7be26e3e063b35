/*
 * Adds a single dropped image to the main window's waiting files, or replaces them with several,
 * opening none itself.
 */
#include "app/drop_files.h"

#include "app/main_dialog.h"
#include "app/main_window_rules.h"

bool CDropFiles::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    if (!owner || !gAcceptDroppedFiles(names))
        return false;
    if (names.size() == 1)
        owner->AddPendingFile(names[0]);
    else
        owner->QueueBatchFiles(names);
    return true;
}
