#pragma once

// Progress and status reporting of long operations (loading, saving, the film
// filter, the full-resolution render).
//
// One process-wide slot holds at most one installed callback (the batch run's).
// With the slot empty, progress never cancels and status texts go to the status
// function that the processing pipeline registers; this library knows nothing of
// the pipeline itself.
//
// The slot and the status function are read by the user-interface thread and by
// the pipeline's worker, so both are atomic. Only the user-interface thread
// installs a callback, and only while no preview pass can call it, so a
// callback's operations run on the user-interface thread.
//
// The contract of a reporting operation:
//   1. ask gPipeLineProgress(1, 1) before starting and do not start on false;
//   2. name the step with gPipeLineMessage ("Load Image...");
//   3. ask gPipeLineProgress(total rows, rows done) every few rows (from row 0)
//      and stop on false;
//   4. report gPipeLineProgress(1, 1) once at the end (answer unused).

class gPipeLineCallBack
{
public:
    virtual ~gPipeLineCallBack() = default;

    // True to go on, false to stop the running operation.
    virtual bool Progress(int total, int done);

    // The status text of the running step.
    virtual void Message(const char* text);
};

// The installed callback's answer; true when none is installed.
bool gPipeLineProgress(int total, int done);

// To the installed callback; without one, to the registered status function;
// with neither, the text is dropped.
void gPipeLineMessage(const char* text);

// Installs callBack (null empties the slot) and returns the one installed before.
// The slot does not own the callback.
gPipeLineCallBack* gSetPipeLineCallBack(gPipeLineCallBack* callBack);

// The installed callback, or null.
gPipeLineCallBack* gGetPipeLineCallBack();

// Where status texts go while no callback is installed (the pipeline's
// SetStatusText). Returns the function registered before; null unregisters.
using gPipeLineStatusFunction = void (*)(const char* text);
gPipeLineStatusFunction gSetPipeLineStatusFunction(gPipeLineStatusFunction function);

// Installs a callback for the length of a scope and puts back what it found;
// scopes nest.
class gPipeLineCallBackScope
{
public:
    explicit gPipeLineCallBackScope(gPipeLineCallBack* callBack);
    ~gPipeLineCallBackScope();

    gPipeLineCallBackScope(const gPipeLineCallBackScope&) = delete;
    gPipeLineCallBackScope& operator=(const gPipeLineCallBackScope&) = delete;

private:
    gPipeLineCallBack* m_previous;
};
