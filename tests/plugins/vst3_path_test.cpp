/*
 * Checks how plug-in paths become one absolute form, on Windows and on POSIX, and which inputs are
 * refused with which message. The table tests pass each path with a base folder to the function
 * under test and compare a single string, which is either the finished path or the text of the
 * std::invalid_argument thrown. Windows paths are wide text and go through narrow before
 * comparison, while POSIX paths are narrow already.
 */
#include "plugins/vst3_path.h"

#include "tests/support/refusal.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each wide character is cut to one char, so only ASCII text such as the tables hold comes through
// intact.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Returns the path or the refusal text, so one result column serves both outcomes. Another
// exception type isn't caught and fails the running test.
std::string normalised(const std::wstring& path, const std::wstring& base)
{
    try {
        return narrow(normaliseVst3Path(path, base));
    } catch (const std::invalid_argument& refusal) {
        return refusal.what();
    }
}

TEST(NormaliseVst3Path, WindowsPathsTakeTheExtendedForm)
{
    const std::string device = "The VST3 path uses an unsupported Windows device namespace.";
    const std::string relative = "The VST3 path must resolve to an absolute drive or UNC path.";
    const std::string serverAndShare = "The VST3 UNC path must include a server and share.";
    const std::string notNormal = "The extended VST3 path must already be normalized.";
    struct Case {
        std::wstring path;
        std::wstring base;
        std::string result;
    };
    const Case cases[] = {
        {L"C:/Plugins/Synth.vst3", L"", R"(\\?\C:\Plugins\Synth.vst3)"},
        {LR"(c:\Plugins\.\x\..\\Synth.vst3)", L"", R"(\\?\c:\Plugins\Synth.vst3)"},
        {LR"(C:\..\Synth.vst3)", L"", R"(\\?\C:\Synth.vst3)"},
        {LR"(C:\)", L"", R"(\\?\C:\)"},
        {LR"(\\server\share\Synth.vst3)", L"", R"(\\?\UNC\server\share\Synth.vst3)"},
        {LR"(\\server\share)", L"", R"(\\?\UNC\server\share\)"},
        {L"Synth.vst3", LR"(C:\Plugins)", R"(\\?\C:\Plugins\Synth.vst3)"},
        {L"Synth.vst3", L"", relative},
        {L"C:Synth.vst3", LR"(C:\Plugins)", relative},
        {LR"(\Plugins\Synth.vst3)", LR"(C:\Plugins)", relative},
        {LR"(1:\Synth.vst3)", LR"(C:\Plugins)", relative},
        {LR"(\\.\pipe\x)", L"", device},
        {LR"(\??\C:\x)", L"", device},
        {LR"(\\?\GLOBALROOT\x)", L"", device},
        {LR"(\\?\C:)", L"", device},
        {LR"(\\server)", L"", serverAndShare},
        {LR"(\\server\)", L"", serverAndShare},
        {LR"(\\\share\x)", L"", serverAndShare},
        {LR"(\\server\..\x)", L"", "The VST3 UNC root is invalid."},
        {LR"(\\server\share.\x)", L"", "The VST3 share name has an ambiguous trailing dot or space."},
        {LR"(\\?\UNC\server\share.\x)", L"", R"(\\?\UNC\server\share.\x)"},
        {LR"(C:\Plugins\Synth.vst3.)", L"", "The VST3 path has an ambiguous trailing dot or space."},
        {LR"(C:\Plugins \Synth.vst3)", L"", "The VST3 path has an ambiguous trailing dot or space."},
        {LR"(\\?\C:\Plugins\Synth.vst3.)", L"", R"(\\?\C:\Plugins\Synth.vst3.)"},
        {LR"(C:\a:b\Synth.vst3)", L"", "The VST3 path contains an invalid component."},
        {LR"(C:\a:.\x)", L"", "The VST3 path contains an invalid component."},
        {LR"(\\?\C:\a\..\b)", L"", notNormal},
        {LR"(\\?\C:\a\\b)", L"", notNormal},
        {LR"(\\?\C:\a\b\\)", L"", notNormal},
        {LR"(\\?\C:\a\b\)", L"", R"(\\?\C:\a\b\)"},
        {LR"(\\?\unc\server\share)", L"", R"(\\?\unc\server\share)"},
        {L"", L"", "The VST3 path is empty or contains a null character."},
        {std::wstring(L"C:\\a\0b", 6), L"", "The VST3 path is empty or contains a null character."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalised(c.path, c.base), c.result) << narrow(c.path) << " with base " << narrow(c.base);
}

TEST(NormaliseVst3Path, WindowsPathLimitCountsTheAddedPrefix)
{
    const std::string limit = "The VST3 path exceeds the Windows path limit.";
    const auto drivePath = [](std::size_t total) { return L"C:\\" + std::wstring(total - 4 - 3, L'a'); };
    const auto networkPath = [](std::size_t total) { return L"\\\\s\\h\\" + std::wstring(total - 6 - 6, L'a'); };
    EXPECT_EQ(normaliseVst3Path(drivePath(32766), L"").size(), 32766u);
    EXPECT_EQ(normalised(drivePath(32767), L""), limit);
    EXPECT_EQ(normaliseVst3Path(networkPath(32766), L"").size(), 32766u);
    EXPECT_EQ(normalised(networkPath(32767), L""), limit);
    EXPECT_EQ(normaliseVst3Path(L"\\\\?\\" + drivePath(32766).substr(0), L"").size(), 32770u - 4u)
        << "an extended path counts as given";
}

TEST(NormaliseVst3Path, StripsOnlyTheExtendedPrefix)
{
    EXPECT_EQ(narrow(stripExtendedPathPrefix(LR"(\\?\UNC\s\h\x)")), R"(\\s\h\x)");
    EXPECT_EQ(narrow(stripExtendedPathPrefix(LR"(\\?\C:\x)")), R"(C:\x)");
    // With no separator after UNC there is no server part, so the text comes back unchanged;
    // isExtendedUncPath rejects the same text but accepts UNC in mixed case.
    EXPECT_EQ(narrow(stripExtendedPathPrefix(LR"(\\?\UNC)")), R"(\\?\UNC)");
    EXPECT_EQ(narrow(stripExtendedPathPrefix(LR"(C:\x)")), R"(C:\x)");
    EXPECT_TRUE(isExtendedUncPath(LR"(\\?\uNc\s)"));
    EXPECT_FALSE(isExtendedUncPath(LR"(\\?\UNC)"));
}

TEST(NormalisePosixVst3Path, AbsoluteWithoutDotDotComponents)
{
    struct Case {
        std::string path;
        std::string base;
        std::string result;
    };
    // A .. component is refused in the path and in the base, whereas the Windows form resolves it.
    // Single dots and surplus slashes are dropped.
    const std::string invalid = "The VST3 path contains an invalid component.";
    const Case cases[] = {
        {"/usr/lib/vst3/Synth.vst3", "", "/usr/lib/vst3/Synth.vst3"},
        {"//usr///lib/vst3/Synth.vst3/", "", "/usr/lib/vst3/Synth.vst3"},
        {"/", "", "/"},
        {"Synth.vst3", "/home/u/.vst3", "/home/u/.vst3/Synth.vst3"},
        {"sub/Synth.vst3", "/home/u/", "/home/u/sub/Synth.vst3"},
        {"Synth.vst3", "", "The VST3 path must resolve to an absolute path."},
        {"Synth.vst3", "relative/base", "The VST3 path must resolve to an absolute path."},
        {"/usr/lib/vst3/../../etc/Synth.vst3", "", invalid},
        {"/usr/./lib/Synth.vst3", "", "/usr/lib/Synth.vst3"},
        {"./Synth.vst3", "/home/u/.vst3", "/home/u/.vst3/Synth.vst3"},
        {"Synth.vst3", "/home/u/./.vst3/.", "/home/u/.vst3/Synth.vst3"},
        {"/.", "", "/"},
        {"../Synth.vst3", "/home/u", invalid},
        {"Synth.vst3", "/home/u/..", invalid},
        {"", "", "The VST3 path is empty or contains a null character."},
        {std::string("/a\0b", 4), "", "The VST3 path is empty or contains a null character."},
    };
    // The finished path is itself thrown as std::invalid_argument, so refusalOf hands back paths
    // and refusals alike for the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>(
                      [&] { throw std::invalid_argument(normalisePosixVst3Path(c.path, c.base)); }),
                  c.result)
            << c.path << " with base " << c.base;
}

} // namespace
} // namespace velmora
