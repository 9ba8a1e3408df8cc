/*
 * Makes two files from one name pattern and follows each to its end: one is closed and its path
 * cleared, so it outlives its object, while the other is moved and goes with its new owner when
 * the scope ends. A missing folder must surface as a std::system_error.
 */
#include "storage/files/file_layer.h"
#include "tests/storage/storage_test_support.h"

namespace velmora {
namespace {

TEST(PrivateTemporaryFile, RemovesItsFileUnlessHandedOver)
{
    tests::ScratchFolder folder;
    std::filesystem::path kept;
    {
        auto dropped = createPrivateTemporaryFile(folder.path, "work-XXXXXX", "Create work file");
        auto handed = createPrivateTemporaryFile(folder.path, "work-XXXXXX", "Create work file");
        EXPECT_NE(dropped.path, handed.path);
        EXPECT_GE(dropped.descriptor, 0);
        EXPECT_EQ(tests::permissionBits(dropped.path), 0600u);
        EXPECT_EQ(handed.close(), 0);
        EXPECT_EQ(handed.descriptor, -1);
        kept = handed.path;
        // An empty path marks the file as handed over, so the destructor leaves it on disk.
        handed.path.clear();

        PrivateTemporaryFile moved(std::move(dropped));
        EXPECT_TRUE(dropped.path.empty());
        EXPECT_EQ(dropped.descriptor, -1);
    }
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{kept});

    try {
        createPrivateTemporaryFile(folder.path / "missing", "work-XXXXXX", "Create work file");
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
        // rfind from position 0 can match only at the start, so this is a prefix check.
        EXPECT_EQ(std::string(error.what()).rfind("Create work file", 0), 0u);
    }
}

} // namespace
} // namespace velmora
