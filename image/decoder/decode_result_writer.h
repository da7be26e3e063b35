#pragma once
// The decoding process's writer of its answer (image/answer/decode_result.h
// holds the layout and the loader's one check of it).

#include "image/answer/decode_result.h"
#include "image/decoder/profiles/profile_to_write.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes the decoding process's result into its shared-memory file, in the
// decoding process. `messages`, when given, gives the lines for the loader's
// log at the moment the result is written (the TIFF library's errors).
struct FIBITMAP;

class gDecodeResultWriter
{
public:
    explicit gDecodeResultWriter(int descriptor, std::function<std::string()> messages = nullptr);

    // `standard` holds the pixels (one of the standard types); the resolution
    // comes from `decoded`; `icc` is the embedded profile and `photoMetadata`
    // the serialised gPhotoMetadata (either may be empty); `hadCameraData`
    // whether the file holds camera data (gFoundCameraData). FileSizeLimit when they would make the file larger than
    // the file-size limit the process runs under (which a shared-memory file
    // counts against like any other), DecoderFailed when it cannot take them.
    gLoadFailure WritePicture(FIBITMAP* standard, FIBITMAP* decoded, const gProfileToWrite& icc,
                              const std::vector<unsigned char>& photoMetadata, bool hadCameraData);
    // A failure, with the picture's size when it is known, and a line for
    // the loader's log (with the TIFF library's) when `note` is not empty.
    bool WriteFailure(gLoadFailure failure, unsigned width, unsigned height, const std::string& note = std::string());

private:
    std::string Messages() const;

    int m_descriptor;
    std::function<std::string()> m_messages;
};
