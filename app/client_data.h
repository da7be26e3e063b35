#pragma once
// Client data of a film-size choice entry: the size's factor (width relative
// to the largest format the grain sample serves). The entry owns it.

#include <wx/clntdata.h>

class gClientData : public wxClientData
{
public:
    explicit gClientData(float factor) : factor(factor)
    {
    }
    ~gClientData() override = default;

    float factor; // written later only for the "Custom" entry
};
