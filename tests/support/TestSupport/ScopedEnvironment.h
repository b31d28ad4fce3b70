#pragma once
// An environment variable set for as long as the object lives; the value it had before (or its absence) comes
// back afterwards, so that one test's setting cannot leak into the next case of the same process.

#include <string>

namespace TestSupport
{
class CScopedEnvironment
{
public:
    CScopedEnvironment(std::string name, const std::string& value);
    ~CScopedEnvironment();
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_previous;
    bool m_hadValue = false;
};
} // namespace TestSupport
