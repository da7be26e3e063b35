#pragma once
// The pipeline's lock for one scope, when there is a pipeline: a filter used
// on its own (a test, a tool) has nothing to lock. The lock may be released
// and taken again in between; it is recursive, so a holder may nest scopes.

#include "engine/pipeline.h"

#include <optional>

class gPipeLineLock
{
public:
    gPipeLineLock()
    {
        if (gPipeLine* pipeLine = gGetPipeLine())
            guard.emplace(pipeLine);
    }

    gPipeLineLock(const gPipeLineLock&) = delete;
    gPipeLineLock& operator=(const gPipeLineLock&) = delete;

    void Lock()
    {
        if (guard)
            guard->Lock();
    }
    void Unlock()
    {
        if (guard)
            guard->Unlock();
    }

private:
    std::optional<gScopedLock> guard; // released on destruction
};
