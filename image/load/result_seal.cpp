/*
 * All four seals go on in one fcntl call, which is repeated only while the kernel answers EBUSY;
 * any other error, or the last try, returns false without a pause.
 */
#include "image/load/result_seal.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

bool gSealResult(int descriptor, const std::function<void()>& pause)
{
    for (int tries = 1;; ++tries)
    {
        if (fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0)
            return true;
        if (errno != EBUSY || tries == kMaxResultSealTries)
            return false;
        if (pause)
            pause();
    }
}

bool gSealResult(int descriptor)
{
    return gSealResult(descriptor, [] { std::this_thread::sleep_for(std::chrono::milliseconds(kResultSealPauseMs)); });
}
