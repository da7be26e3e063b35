#pragma once
// A 16-bit grey TIFF written row by row as a picture is rendered, never
// held whole: the file's skeleton (resolution, profile, camera data) goes
// first, then each row straight to its place in the file, in whatever order
// the rows come. The file is written under a temporary name in the
// destination's folder and takes the destination's place only when Finish
// finds every row written: a stream that is not finished (a cancelled
// render, a failed write) leaves no file and the destination as it was.

#include "image/save/camera_data_warnings.h"
#include "image/camera_data/carried_from_source.h"
#include "image/save/camera_block_in_place.h"
#include "image/save/tiff_strip_placement.h"
#include "ktl/src/file.h"

#include <lcms2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class gGreyTiffStream
{
public:
    gGreyTiffStream() = default;
    ~gGreyTiffStream() = default; // an unfinished file is removed
    gGreyTiffStream(const gGreyTiffStream&) = delete;
    gGreyTiffStream& operator=(const gGreyTiffStream&) = delete;

    // Starts the file for `path` (a link is followed, as writing through it
    // would) of a `width` x `height` picture with `profile` embedded (none
    // when null) and what the photograph's load kept (`source`: resolution
    // and camera data). An existing file that could not be overwritten is
    // refused before any work. 0, or the cause of the failure.
    int Open(const std::string& path, int width, int height, cmsHPROFILE profile, const gCarriedFromSource& source);

    // Writes row `y` (top first) of `width` samples at its place. Any thread
    // may put any row, each once, while the stream is open; the first failed
    // write is remembered with its cause and fails Finish.
    void Put(int y, const unsigned short* row);
    // The same for `count` rows from row `first`, packed one after the
    // other (`width` samples apart), with one write.
    void PutRows(int first, int count, const unsigned short* rows);

    // Puts the file in the destination's place once every row was put
    // without error, synced to the disk, and logs what the save must tell
    // (camera data left out, a folder that could not be synced). 0, or the
    // cause of the failure (the first write's, or the commit's); the
    // destination is then as it was.
    int Finish();

private:
    void Fail(int cause);
    // Writes the skeleton at its places; false (the cause remembered) when
    // a write fails.
    bool WriteSkeleton(const gLaidOutTiff& skeleton);
    // Writes `size` bytes at `at`; false (the cause remembered) when it fails.
    bool WriteAt(const void* bytes, size_t size, uint64_t at);

    gReplacingFile m_file;
    int m_fd = -1;
    std::string m_target;
    gTiffStrips m_strips;
    bool m_bigEndian = false;
    std::unique_ptr<std::atomic<bool>[]> m_rowPut;
    std::atomic<uint32_t> m_rowsPut{0};
    std::atomic<int> m_error{0};
    std::atomic<uint64_t> m_written{0};
    gCameraDataOutcome m_outcome;
};
