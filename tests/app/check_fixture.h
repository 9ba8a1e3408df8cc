#pragma once

// What the self-check tests share: an environment variable set for one test and
// the failure sentence of a check run.

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/refusal.h"

namespace velmora::tests {

// Sets an environment variable for one test and puts the old value back.
class ScopedCheckVariable {
public:
    ScopedCheckVariable(const char* name, const std::string& value) : key(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
            had = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedCheckVariable()
    {
        if (had)
            ::setenv(key, previous.c_str(), 1);
        else
            ::unsetenv(key);
    }
    ScopedCheckVariable(const ScopedCheckVariable&) = delete;
    ScopedCheckVariable& operator=(const ScopedCheckVariable&) = delete;

private:
    const char* key;
    std::string previous;
    bool had = false;
};

// The sentence a check run fails with, or "" when it passes.
inline std::string checkFailureOf(const std::function<void()>& run)
{
    return refusalOf(run, "");
}

} // namespace velmora::tests
