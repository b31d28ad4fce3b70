/*
 * Writes the bench JSON to a scratch folder and names that file in KIV_BENCH, optionally
 * redirecting APPDATA and switching to virtual time.
 */
#include "TestSupport/BenchFile.h"

#include <cstdlib>

#include "Os/Os.h"

namespace TestSupport
{
CBenchFileEnvironment::CBenchFileEnvironment(std::string benchJson, BenchFileOptions_t options)
    : m_benchJson(std::move(benchJson)), m_options(options)
{
}

void CBenchFileEnvironment::SetUp()
{
    m_scratch = std::make_unique<CScratchFolder>();
    // Kept in a static so that folder() needs no environment object; it is empty until SetUp has
    // run.
    s_folder = m_scratch->path();
    ::setenv("KIV_BENCH", m_scratch->write("bench.json", m_benchJson).c_str(), 1);
    if (m_options.logsInFolder)
        ::setenv("APPDATA", s_folder.c_str(), 1);
    if (m_options.virtualTime)
        Os::setVirtualTime(true);
}

void CBenchFileEnvironment::TearDown()
{
    m_scratch.reset();
}

const std::string& CBenchFileEnvironment::folder()
{
    return s_folder;
}
} // namespace TestSupport
