// The processor time the decoding process spends reading a photograph's
// camera data (gReadPhotoMetadata: finding the EXIF block and its census,
// Exiv2's read of the IPTC and XMP), over real photographs
// named on the command line, for example the camera corpus that
// scripts/camera_sweep.sh reads. A read of all of them is one round; the
// best of the rounds is shown, with the bytes read.
//
// Usage: bench_camera_data_read [--rounds N] PHOTOGRAPH...
//
// It also counts, over one round, the censuses taken of EXIF blocks (the
// walks of the camera data), and names the file read with the most.
//
// Measured on an 8-core 2.1 GHz machine at a load of 10-30, runs
// alternating, before the block, its census and its note were found once
// and Exiv2 was given a JPEG or PNG without its profile, and after:
//   camera corpus, 374 files: censuses 622 -> 374 (at most 3 -> 1 a file),
//     looks for a note's place 1359 -> 714 (at most 4 -> 2); a JPEG with an
//     editor's EXIF segment before the camera's: 7 -> 2 censuses, 4 -> 2
//     looks; best round 177-189 ms -> 177-193 ms (Exiv2's read dominates:
//     no difference shows)
//   84 of those JPEGs and PNGs given a 1.5 MB profile (5 JPEG segments, a
//     PNG iCCP): 663-679 ms -> 33-51 ms a round

#include "image/decoder/camera_read/camera_data_read.h"
#include "image/camera_data/camera_data_census.h"
#include "tests/image/read_camera_data.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

double ProcessorSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0)
    {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    std::vector<std::vector<unsigned char>> files;
    std::vector<gDecodedFile> decoded;
    size_t bytes = 0;
    for (int i = first; i < argc; ++i)
    {
        files.push_back(ReadFile(argv[i]));
        decoded.push_back(DecodedFileOf(files.back().data(), files.back().size()));
        bytes += files.back().size();
    }
    if (files.empty())
    {
        std::fprintf(stderr, "usage: %s [--rounds N] PHOTOGRAPH...\n", argv[0]);
        return 2;
    }
    gPreparePhotoMetadata();
    size_t censuses = 0, mostCensuses = 0;
    std::string mostCensusesIn;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const size_t censusesBefore = gCameraCensusesTaken();
        gPhotoMetadata metadata;
        gReadPhotoMetadata(files[i].data(), files[i].size(), decoded[i], &metadata);
        const size_t fileCensuses = gCameraCensusesTaken() - censusesBefore;
        censuses += fileCensuses;
        if (fileCensuses > mostCensuses)
        {
            mostCensuses = fileCensuses;
            mostCensusesIn = argv[first + static_cast<int>(i)];
        }
    }
    std::printf("walks: %zu censuses (at most %zu a file: %s)\n", censuses, mostCensuses, mostCensusesIn.c_str());
    double best = 0;
    size_t read = 0;
    for (int round = 0; round < rounds; ++round)
    {
        read = 0;
        const double start = ProcessorSeconds();
        for (size_t i = 0; i < files.size(); ++i)
        {
            gPhotoMetadata metadata;
            read += gReadPhotoMetadata(files[i].data(), files[i].size(), decoded[i], &metadata) ? 1 : 0;
        }
        const double seconds = ProcessorSeconds() - start;
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    std::printf("%zu files (%.1f MB), %zu with camera data read: best round %.1f ms (%.3f ms a file)\n", files.size(),
                double(bytes) / (1 << 20), read, best * 1e3, best * 1e3 / double(files.size()));
    return 0;
}
