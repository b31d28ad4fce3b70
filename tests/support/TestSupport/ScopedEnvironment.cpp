/*
 * Saves a variable's state, overwrites it, and restores it on destruction; objects nested on one
 * name must end in reverse order.
 */
#include "TestSupport/ScopedEnvironment.h"

#include <cstdlib>
#include <utility>

namespace TestSupport
{
CScopedEnvironment::CScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name))
{
    if (const char* previous = ::getenv(m_name.c_str()))
    {
        // Kept apart from the text, since a set variable may be empty.
        m_hadValue = true;
        m_previous = previous;
    }
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

CScopedEnvironment::~CScopedEnvironment()
{
    if (m_hadValue)
        ::setenv(m_name.c_str(), m_previous.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}
} // namespace TestSupport
