#include "tests/app/native_dialog.h"

#include <wx/dialog.h>

#include <dlfcn.h>

// GTK is loaded with the toolkit; its dialog response is looked up at run
// time so that the tests link nothing more.
void PressAccept(wxDialog* dialog)
{
    using Response = void (*)(void*, int);
    static const auto response = reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    const int kGtkResponseAccept = -3;
    if (response)
        response(dialog->GetHandle(), kGtkResponseAccept);
}
