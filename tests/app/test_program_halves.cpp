// Each program carries only its own half of the blob in which the camera
// data travel from the decoding process to the loader: the decoding program
// writes it and never checks it, the program checks it and never writes it.
// Told by the names of the functions in each program's symbols, which the
// build keeps.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{

std::string ProgramBytes(const std::string& name)
{
    std::ifstream file(std::string(MZ_BUILD_DIR) + "/app/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ProgramHalves, EachProgramCarriesOnlyItsHalfOfTheCameraDataBlob)
{
    const std::string writes = "_Z23gSerialisePhotoMetadataRK14gPhotoMetadata";
    const std::string checks = "_Z25gDeserialisePhotoMetadataPKhmm";
    const struct
    {
        const char* program;
        const std::string& carried;
        const std::string& left;
    } cases[] = {
        {"mezzotone-decode", writes, checks},
        {"mezzotone", checks, writes},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.program);
        const std::string bytes = ProgramBytes(item.program);
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(bytes.find(item.carried), std::string::npos);
        EXPECT_EQ(bytes.find(item.left), std::string::npos);
    }
}
