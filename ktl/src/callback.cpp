/*
 * Routes progress questions and status texts through two process-wide atomic pointers, whose
 * setters swap in a new value and hand back the old one for a later restore.
 */
#include "ktl/src/callback.h"

#include <atomic>

namespace
{
std::atomic<gPipeLineCallBack*> g_callBack{nullptr};
std::atomic<gPipeLineStatusFunction> g_statusFunction{nullptr};
} // namespace

bool gPipeLineCallBack::Progress(int /*total*/, int /*done*/)
{
    return true;
}

void gPipeLineCallBack::Message(const char* /*text*/)
{
}

bool gPipeLineProgress(int total, int done)
{
    // Loaded once, so the null test and the call use the same pointer even if the slot changes
    // between them.
    gPipeLineCallBack* callBack = g_callBack.load();
    return callBack ? callBack->Progress(total, done) : true;
}

void gPipeLineMessage(const char* text)
{
    // An installed callback takes the text even if it keeps the empty base Message; the status
    // function is then not called.
    if (gPipeLineCallBack* callBack = g_callBack.load())
        callBack->Message(text);
    else if (gPipeLineStatusFunction function = g_statusFunction.load())
        function(text);
}

gPipeLineCallBack* gSetPipeLineCallBack(gPipeLineCallBack* callBack)
{
    return g_callBack.exchange(callBack);
}

gPipeLineCallBack* gGetPipeLineCallBack()
{
    return g_callBack.load();
}

gPipeLineStatusFunction gSetPipeLineStatusFunction(gPipeLineStatusFunction function)
{
    return g_statusFunction.exchange(function);
}

gPipeLineCallBackScope::gPipeLineCallBackScope(gPipeLineCallBack* callBack) : m_previous(gSetPipeLineCallBack(callBack))
{
}

gPipeLineCallBackScope::~gPipeLineCallBackScope()
{
    // Overwrites whatever is installed by now, so nested scopes must end in reverse order.
    gSetPipeLineCallBack(m_previous);
}
