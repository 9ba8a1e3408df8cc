/*
 * Splits a command line into tokens and reads from them the self check to run or the project to
 * open. commandLineTokens keeps the quotes in its tokens, so commandLineProject strips them and
 * handOffCommandLine adds them again around the full path.
 */
#include "app/command_line.h"

namespace velmora {

juce::StringArray commandLineTokens(const juce::String& commandLine)
{
    juce::StringArray tokens;
    juce::String token;
    bool quoted = false;
    for (auto p = commandLine.getCharPointer(); !p.isEmpty(); ++p) {
        const juce::juce_wchar c = *p;
        if (c == '"')
            quoted = !quoted;
        // Blanks inside quotes belong to the token. A quote left open joins the rest of the line
        // to it.
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (token.isNotEmpty())
                tokens.add(token);
            token.clear();
            continue;
        }
        token << juce::String::charToString(c);
    }
    if (token.isNotEmpty())
        tokens.add(token);
    return tokens;
}

SelfCheck chooseSelfCheck(const juce::String& commandLine)
{
    const auto tokens = commandLineTokens(commandLine);
    const auto has = [&](const char* name) { return tokens.contains(name); };
    // This option counts only as the first token. The others may stand anywhere, and the earliest
    // test below wins.
    if (!tokens.isEmpty() && tokens[0] == "--plugin-integration-test")
        return SelfCheck::pluginIntegration;
    if (has("--workflow-smoke-test"))
        return SelfCheck::workflow;
    if (has("--home-test"))
        return SelfCheck::home;
    if (has("--sound-test") || has("--steps-test"))
        return SelfCheck::soundOrSteps;
    if (has("--recording-smoke-test") || has("--recording-panels-test"))
        return SelfCheck::recording;
    if (has("--smoke-test"))
        return SelfCheck::smoke;
    return SelfCheck::none;
}

juce::String commandLineProject(const juce::String& commandLine)
{
    const auto tokens = commandLineTokens(commandLine);
    if (tokens.isEmpty())
        return {};
    juce::String first = tokens[0];
    // The length test keeps a lone quote from matching as both ends.
    if (first.length() >= 2 && first.startsWithChar('"') && first.endsWithChar('"'))
        first = first.substring(1, first.length() - 1);
    return first;
}

juce::String handOffCommandLine(const juce::String& commandLine, const juce::File& workingFolder)
{
    const auto project = commandLineProject(commandLine);
    if (project.isEmpty())
        return {};
    // A relative path is resolved against workingFolder; an absolute one stays as it is.
    return "\"" + workingFolder.getChildFile(project).getFullPathName() + "\"";
}

} // namespace velmora
