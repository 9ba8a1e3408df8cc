/*
 * Checks that makeSystemError builds an exception whose text names the failed operation and whose
 * code can still be compared.
 */
#include "platform/files/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace velmora {
namespace {

TEST(SystemError, NamesTheOperationAndKeepsTheCode)
{
    const std::system_error error = makeSystemError(ENOENT, std::generic_category(), "Publish MIDI delivery");

    EXPECT_EQ(error.code().value(), ENOENT);
    // Categories are compared by address, since each is a single object.
    EXPECT_EQ(&error.code().category(), &std::generic_category());
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(std::string(error.what()), "Publish MIDI delivery: " + std::generic_category().message(ENOENT));
}

TEST(SystemError, EmptyPhraseGivesTheCategoryTextAlone)
{
    // Without a phrase there must be no leading ": " either.
    const std::system_error error = makeSystemError(ENOSPC, std::generic_category(), "");
    EXPECT_EQ(std::string(error.what()), std::generic_category().message(ENOSPC));
    EXPECT_EQ(error.code(), std::errc::no_space_on_device);

    // The system category must survive too, not be swapped for the generic one.
    const std::system_error fromSystem = makeSystemError(EACCES, std::system_category(), "Inspect MIDI destination");
    EXPECT_EQ(&fromSystem.code().category(), &std::system_category());
    EXPECT_EQ(std::string(fromSystem.what()), "Inspect MIDI destination: " + std::system_category().message(EACCES));
}

} // namespace
} // namespace velmora
