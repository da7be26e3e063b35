#pragma once
// The filter plug-in interface through which the pipeline renders. The
// pipeline calls IsUpToDate (under its lock) to decide on a pass, Prepare
// (worker thread, without the lock) to bring a filter's parameters up to
// date, and Filter over the Lab image in place (without the lock, on the
// worker for the preview and on the user-interface thread for the full
// render). The pipeline-reading operations reach the one pipeline through
// gGetPipeLine() and answer neutral values while there is none.

#include <wx/event.h>
#include <wx/gdicmn.h>

class gImage;

class gFilterPlugin
{
public:
    explicit gFilterPlugin(wxEvtHandler* owner) : owner(owner)
    {
    }
    virtual ~gFilterPlugin()
    {
    }

    gFilterPlugin(const gFilterPlugin&) = delete;
    gFilterPlugin& operator=(const gFilterPlugin&) = delete;

    // The source image's size; 0 by 0 without a pipeline or source.
    virtual void GetImageSize(int* width, int* height);
    // Filters a Lab image (gImageVirtual<gLab>) in place.
    virtual void Filter(gImage* lab, wxRect source);
    // Invalidates the pipeline when the value changes.
    virtual void SetEnabled(bool on);
    virtual bool IsEnabled()
    {
        return enabled;
    }
    virtual void SetPreviewMode(bool preview);
    virtual bool IsPreviewMode();
    virtual void Invalidate();
    virtual float GetZoom();
    // The zoom of the view the running preview pass renders (the live zoom
    // outside a pass): grain made for the pass must match its proxy.
    float GetPassZoom();
    virtual bool GetExtraOption();
    virtual bool IsSplitView();
    virtual bool IsDirty();
    virtual wxRect GetVisibleRect();
    virtual bool IsUpToDate()
    {
        return true;
    }
    virtual void OnExtraOption(bool on);
    virtual void OnPreviewEnabled(bool on);
    virtual void OnSplitView(bool on);
    // zoom 0 means fit to the view.
    virtual void OnViewChanged(float zoom, wxSize view);
    virtual void Prepare()
    {
    }
    // What the user must know about the filter's last pass (shown in the
    // status line in place of "Ready"), or null. Asked under the lock.
    virtual const char* GetStatusNotice()
    {
        return nullptr;
    }

protected:
    wxEvtHandler* owner; // target of the filter's events; not owned
    bool enabled = true;
};
