// Saving the 16-bit grey result: pixels, no compression, resolution,
// metadata and profile from the photograph, and files left intact on failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/fixture_files.h"
#include "tests/support/log_recorder.h"
#include "tests/support/save_failures.h"
#include "tests/support/standard_error_capture.h"
#include "tests/support/sync_watch.h"
#include "tests/image/save_grey.h"

namespace
{

class RefuseAt : public gPipeLineCallBack
{
public:
    RefuseAt(int total, int done) : m_total(total), m_done(done)
    {
    }
    bool Progress(int total, int done) override
    {
        return total != m_total || done != m_done;
    }

private:
    int m_total, m_done;
};

using testsupport::LogRecorder;
using testsupport::StandardErrorCapture;

// The messages logged as errors, one a line.
std::string ErrorsIn(const LogRecorder& log)
{
    std::string errors;
    for (const auto& message : log.messages)
        if (message.first <= wxLOG_Error)
            errors += message.second + "\n";
    return errors;
}

// A grey image whose samples differ in both bytes and from row to row.
void FillGrey16(gImageGray<unsigned short>& grey, int width, int height)
{
    grey.Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey.GetRow(y)[x] = static_cast<unsigned short>(0x1001 * (x + 1) + 0x0110 * y);
}

class Saving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FIBITMAP* photo = MakeFixtureBitmap(FIT_BITMAP, 24, 6, 4);
        FreeImage_SetDotsPerMeterX(photo, 11811); // 300 dpi
        FreeImage_SetDotsPerMeterY(photo, 5906);  // 150 dpi
        FreeImage_SetMetadataKeyValue(FIMD_XMP, photo, "XMLPacket", kXmp);
        ASSERT_TRUE(SaveFixture(photo, FIF_TIFF, folder.File("photo.tif")));
        photograph.reset(gImage::Load(folder.File("photo.tif").c_str()));
        ASSERT_NE(photograph, nullptr);
    }

    // One property: a packet without any carries nothing, and is not saved.
    static constexpr const char* kXmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                        "dc:source=\"mezzotone test\"/></rdf:RDF></x:xmpmeta>"
                                        "<?xpacket end=\"w\"?>";
    gFixtureFolder folder;
    std::unique_ptr<gImage> photograph;
};

TEST_F(Saving, WritesUncompressedGreyWithTheResolutionMetadataAndProfile)
{
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 3, 2);
    const std::vector<unsigned char> profileBytes = GreyProfileBytes("Gray Gamma 2.2");
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    const std::string path = folder.File("result.tif");
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), profile));
    cmsCloseProfile(profile);

    FIBITMAP* saved = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(saved), FIT_UINT16);
    EXPECT_EQ(FreeImage_GetBPP(saved), 16u);
    ASSERT_EQ(FreeImage_GetWidth(saved), 3u);
    ASSERT_EQ(FreeImage_GetHeight(saved), 2u);
    // Scan line 1 holds the top row.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(reinterpret_cast<const WORD*>(FreeImage_GetScanLine(saved, 1 - y))[x], grey.GetRow(y)[x]);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(saved), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(saved), 5906u);

    FITAG* xmp = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_XMP, saved, "XMLPacket", &xmp));
    EXPECT_NE(std::string(static_cast<const char*>(FreeImage_GetTagValue(xmp))).find("mezzotone test"),
              std::string::npos);

    // The profile's bytes followed by one zero byte.
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(saved);
    ASSERT_EQ(icc->size, static_cast<long>(profileBytes.size()) + 1);
    const unsigned char* embedded = static_cast<const unsigned char*>(icc->data);
    EXPECT_TRUE(std::equal(profileBytes.begin(), profileBytes.end(), embedded));
    EXPECT_EQ(embedded[profileBytes.size()], 0);
    FreeImage_Unload(saved);

    // Uncompressed: the samples stand in the file as they are, row after row.
    std::vector<unsigned char> samples;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            samples.push_back(grey.GetRow(y)[x] & 0xFF);
            samples.push_back(grey.GetRow(y)[x] >> 8);
        }
    const std::vector<unsigned char> file = ReadBytes(path);
    EXPECT_NE(std::search(file.begin(), file.end(), samples.begin(), samples.end()), file.end());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "result.tif"}));
}

// Rows kept bottom-up (a negative stride, FreeImage's own layout) are written
// from where they are; the file must not differ by a byte from one written
// from top-down rows, also with an odd width whose rows are padded.
TEST_F(Saving, BottomUpRowsWriteTheSameFile)
{
    gImageGray<unsigned short> topDown;
    FillGrey16(topDown, 5, 3);
    gImageGray<unsigned short> storage;
    storage.Create(5, 3);
    gImageGray<unsigned short> bottomUp;
    bottomUp.Create(5, 3, storage.GetPixelPtr(2, 0), -storage.GetStride());
    for (int y = 0; y < 3; ++y)
        std::copy(topDown.GetRow(y), topDown.GetRow(y) + 5, bottomUp.GetRow(y));

    const std::vector<unsigned char> profileBytes = GreyProfileBytes("Gray Gamma 2.2");
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    ASSERT_TRUE(SaveGrey16(*photograph, &topDown, folder.File("top-down.tif").c_str(), profile));
    ASSERT_TRUE(SaveGrey16(*photograph, &bottomUp, folder.File("bottom-up.tif").c_str(), profile));
    cmsCloseProfile(profile);
    EXPECT_EQ(ReadBytes(folder.File("bottom-up.tif")), ReadBytes(folder.File("top-down.tif")));

    // Cancelled at its first progress question, it writes nothing either.
    RefuseAt refuse(3, 0);
    gPipeLineCallBack* previous = gSetPipeLineCallBack(&refuse);
    EXPECT_FALSE(SaveGrey16(*photograph, &bottomUp, folder.File("cancelled.tif").c_str(), nullptr));
    gSetPipeLineCallBack(previous);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bottom-up.tif", "photo.tif", "top-down.tif"}));
}

// A file of several megabytes, written back to disk in parts while it is
// written, holds every sample.
TEST_F(Saving, ALargeImageIsWrittenWhole)
{
    const int width = 2500;
    const int height = 2000; // 10 MB of samples
    gImageGray<unsigned short> grey;
    FillGrey16(grey, width, height);
    const std::string path = folder.File("large.tif");
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
    FIBITMAP* saved = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(FreeImage_GetWidth(saved), unsigned(width));
    ASSERT_EQ(FreeImage_GetHeight(saved), unsigned(height));
    for (int y = 0; y < height; ++y)
    {
        const WORD* line = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(saved, height - 1 - y));
        ASSERT_TRUE(std::equal(line, line + width, grey.GetRow(y))) << "row " << y;
    }
    FreeImage_Unload(saved);
}

TEST_F(Saving, WithoutAProfileNoneIsEmbeddedAndAnOldFileIsReplaced)
{
    const std::string path = folder.File("result.tif");
    WriteBytes(path, std::vector<unsigned char>(5000, 'o'));
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 4, 3);
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
    FIBITMAP* saved = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(saved), 4u);
    EXPECT_EQ(FreeImage_GetICCProfile(saved)->size, 0);
    FreeImage_Unload(saved);

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0044, 0u) << "readable like any file the user saves";

    // A file replaced keeps its permissions.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Saving, SavingOverALinkWritesTheFileItLeadsTo)
{
    ASSERT_EQ(mkdir(folder.File("prints").c_str(), 0700), 0);
    const std::string target = folder.File("prints/result.tif");
    WriteBytes(target, std::vector<unsigned char>(300, 'o'));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = folder.File("result.tif");
    ASSERT_EQ(symlink("prints/result.tif", link.c_str()), 0);

    gImageGray<unsigned short> grey;
    FillGrey16(grey, 4, 3);
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, link.c_str(), nullptr));

    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    FIBITMAP* saved = FreeImage_Load(FIF_TIFF, target.c_str(), 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(saved), 4u);
    FreeImage_Unload(saved);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "prints", "result.tif"}));
}

// The TIFF library answers FreeImage's questions about metadata tags it does
// not know with an error line each; a save must not flood the terminal with
// them, while a real TIFF error still reaches the log.
TEST_F(Saving, NothingReachesStandardErrorButRealTiffErrorsAreLogged)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 6, 4), FIF_PNG, folder.File("plain.png")));
    std::unique_ptr<gImage> plain(gImage::Load(folder.File("plain.png").c_str()));
    ASSERT_NE(plain, nullptr);
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 6, 4);
    const std::vector<unsigned char> profileBytes = GreyProfileBytes("Gray Gamma 2.2");
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    {
        StandardErrorCapture capture;
        ASSERT_TRUE(capture.Capturing());
        EXPECT_TRUE(SaveGrey16(*plain, &grey, folder.File("from-png.tif").c_str(), profile));
        EXPECT_TRUE(SaveGrey16(*photograph, &grey, folder.File("from-tiff.tif").c_str(), profile));
        EXPECT_EQ(capture.Text(), "");
    }
    cmsCloseProfile(profile);

    std::vector<unsigned char> bytes = ReadBytes(folder.File("photo.tif"));
    bytes.resize(bytes.size() / 2);
    WriteBytes(folder.File("damaged.tif"), bytes);
    LogRecorder log;
    StandardErrorCapture capture;
    EXPECT_EQ(gImage::Load(folder.File("damaged.tif").c_str()), nullptr);
    EXPECT_EQ(capture.Text(), "");
    const bool logged = std::any_of(log.messages.begin(), log.messages.end(), [](const auto& m) {
        return m.first == wxLOG_Error && m.second.find("TIFF") != std::string::npos;
    });
    EXPECT_TRUE(logged);
}

// When the folder cannot be synced after the rename, the new photograph is
// already in place: the save succeeds and warns that it may not survive a
// power cut, instead of reporting an error that would make the user believe
// the old file is still there.
TEST_F(Saving, AFolderThatCannotBeSyncedStillCountsAsSavedWithAWarning)
{
    const std::string path = folder.File("result.tif");
    WriteBytes(path, std::vector<unsigned char>(300, 'o'));
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 4, 3);
    LogRecorder log;
    bool saved = false;
    {
        testsupport::SyncWatch watch(path);
        watch.FailFolderSyncs(EIO);
        saved = SaveGrey16(*photograph, &grey, path.c_str(), nullptr);
    }
    EXPECT_TRUE(saved);
    FIBITMAP* written = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    ASSERT_NE(written, nullptr) << "the new file is in place";
    EXPECT_EQ(FreeImage_GetWidth(written), 4u);
    FreeImage_Unload(written);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "result.tif"}));
    const bool warned = std::any_of(log.messages.begin(), log.messages.end(), [&](const auto& m) {
        return m.first == wxLOG_Warning && m.second.find(path + " was saved") != std::string::npos;
    });
    EXPECT_TRUE(warned);
    EXPECT_EQ(ErrorsIn(log), "");
}

TEST_F(Saving, ACancelledSaveLeavesTheOldFileAsItWas)
{
    const std::string path = folder.File("result.tif");
    const std::vector<unsigned char> old(777, 'o');
    WriteBytes(path, old);
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 10, 120);
    for (const auto& refused : {std::make_pair(1, 1), std::make_pair(120, 50), std::make_pair(120, 100)})
    {
        RefuseAt callBack(refused.first, refused.second);
        gPipeLineCallBackScope scope(&callBack);
        EXPECT_FALSE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "result.tif"}));
    }
}

TEST_F(Saving, AFailedWriteLeavesNoStrayFile)
{
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 4, 3);
    // Into a missing folder, over a folder, and from an image that is not 16-bit grey.
    EXPECT_FALSE(SaveGrey16(*photograph, &grey, folder.File("missing/result.tif").c_str(), nullptr));
    ASSERT_EQ(mkdir(folder.File("taken").c_str(), 0700), 0);
    EXPECT_FALSE(SaveGrey16(*photograph, &grey, folder.File("taken").c_str(), nullptr));
    rmdir(folder.File("taken").c_str());
    gImageGray<unsigned char> grey8;
    grey8.Create(4, 3);
    EXPECT_FALSE(SaveGrey16(*photograph, &grey8, folder.File("result.tif").c_str(), nullptr));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"photo.tif"});
}

// A save that fails part-way, as on a full disk, must report the failure and
// leave the previous file byte for byte: FreeImage answers success after the
// TIFF library's own write errors, so the writer has to notice them itself.
TEST_F(Saving, ASaveCutShortByTheFileSizeLimitKeepsThePreviousFile)
{
    // A photograph with camera data (its file is made in memory first) and
    // one without (FreeImage writes it to the disk directly).
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 6, 4), FIF_PNG, folder.File("plain.png")));
    std::unique_ptr<gImage> plain(gImage::Load(folder.File("plain.png").c_str()));
    ASSERT_NE(plain, nullptr);
    for (const gImage* source : {photograph.get(), plain.get()})
    {
        SCOPED_TRACE(source == plain.get() ? "without camera data" : "with camera data");
        const std::string path = folder.File("result.tif");
        gImageGray<unsigned short> small;
        FillGrey16(small, 4, 3);
        ASSERT_TRUE(SaveGrey16(*source, &small, path.c_str(), nullptr));
        const std::vector<unsigned char> previous = ReadBytes(path);

        gImageGray<unsigned short> grey;
        FillGrey16(grey, 200, 200); // 80 KB of pixels
        bool saved = true;
        int cause = 0;
        LogRecorder log;
        {
            testsupport::FileSizeLimit limit(16 * 1024);
            ASSERT_TRUE(limit.Active());
            saved = SaveGrey16(*source, &grey, path.c_str(), nullptr);
            cause = errno;
        }
        EXPECT_FALSE(saved);
        // The caller tells why, once: the TIFF library's own words stay out
        // of the log's errors (each would be a box of its own).
        EXPECT_EQ(cause, EFBIG);
        EXPECT_EQ(ErrorsIn(log), "");
        EXPECT_EQ(ReadBytes(path), previous);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "plain.png", "result.tif"}));
    }
}

TEST_F(Saving, ASaveOntoAFullDiskKeepsThePreviousFile)
{
    const std::string disk = folder.File("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    gImageGray<unsigned short> small, grey;
    FillGrey16(small, 4, 3);
    FillGrey16(grey, 200, 200);

    std::string message;
    const auto run = testsupport::RunOnSmallDisk(
        disk, 256 * 1024,
        [&](const std::string& mounted) -> std::string {
            const std::string path = mounted + "/result.tif";
            if (!SaveGrey16(*photograph, &small, path.c_str(), nullptr))
                return "the first save failed";
            const std::vector<unsigned char> previous = ReadBytes(path);
            // Room for the start of the file only: the write fails part-way.
            if (!testsupport::FillDisk(mounted, 8 * 1024))
                return "the disk did not fill";
            LogRecorder log;
            if (SaveGrey16(*photograph, &grey, path.c_str(), nullptr))
                return "the save onto the full disk reported success";
            if (errno != ENOSPC)
                return "the save's failure did not say the disk is full but: " + std::string(std::strerror(errno));
            if (!ErrorsIn(log).empty())
                return "errors were logged beside the failure: " + ErrorsIn(log);
            if (ReadBytes(path) != previous)
                return "the previous file changed";
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(mounted))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            if (names != std::vector<std::string>{"filler", "result.tif"})
                return "a temporary file was left behind";
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
}

// What a killed save left goes with the next save of the same file; a file
// of the same pattern that the program did not make stays.
TEST_F(Saving, ASaveClearsTheTemporariesOfEarlierSavesThatWereKilled)
{
    const std::string path = folder.File("result.tif");
    ASSERT_TRUE(testsupport::KilledWhileSaving(path));
    ASSERT_EQ(folder.Names().size(), 2u);
    const std::string users = ".result.tif.4000000.1.tmp";
    WriteBytes(folder.File(users), std::vector<unsigned char>(300, 'u'));

    gImageGray<unsigned short> grey;
    FillGrey16(grey, 4, 3);
    ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{users, "photo.tif", "result.tif"}));
}

// A file its owner made read-only is not replaced, even in a folder where
// a new file could take its place, and the save stops before any work: no
// row is copied and no temporary is made. Run as an unprivileged user, so
// that it holds also when the tests run as root (who may write anything).
TEST_F(Saving, AReadOnlyFileIsRefusedBeforeAnyWork)
{
    const std::string path = folder.File("result.tif");
    const std::vector<unsigned char> old(500, 'r');
    WriteBytes(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.File("").c_str(), 0777), 0);
    ASSERT_EQ(chown(path.c_str(), testsupport::UnprivilegedUser(), testsupport::UnprivilegedGroup()), 0);
    ASSERT_EQ(chown(folder.File("").c_str(), testsupport::UnprivilegedUser(), testsupport::UnprivilegedGroup()), 0);
    gImageGray<unsigned short> grey;
    FillGrey16(grey, 10, 120);

    std::string message;
    const auto run = testsupport::RunUnprivileged(
        [&]() -> std::string {
            struct CountRows : gPipeLineCallBack
            {
                int rows = 0;
                bool Progress(int total, int) override
                {
                    rows += total == 120 ? 1 : 0;
                    return true;
                }
            } count;
            gPipeLineCallBackScope scope(&count);
            if (SaveGrey16(*photograph, &grey, path.c_str(), nullptr))
                return "the read-only file was replaced";
            if (errno != EACCES)
                return "the refusal did not say permission denied but: " + std::string(std::strerror(errno));
            if (count.rows != 0)
                return "rows were copied before the refusal";
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"photo.tif", "result.tif"}));
}

} // namespace
