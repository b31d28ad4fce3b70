#pragma once
// A bench given to a test program as a user gives one: a bench file in a scratch folder, named in KIV_BENCH.
// It must be named before the library under test first looks for devices, so it is a test environment that
// runs before any test. Free of the simulator's headers: programs that see only a library's public header use
// it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport/ScratchFolder.h"

namespace TestSupport
{
struct BenchFileOptions_t
{
    bool logsInFolder = false; // APPDATA names the scratch folder, so the library's logs land there
    bool virtualTime = false;
};

class CBenchFileEnvironment : public ::testing::Environment
{
public:
    explicit CBenchFileEnvironment(std::string benchJson, BenchFileOptions_t options = BenchFileOptions_t());

    void SetUp() override;
    void TearDown() override;

    // The scratch folder of the running environment.
    static const std::string& folder();

private:
    std::string m_benchJson;
    BenchFileOptions_t m_options;
    std::unique_ptr<CScratchFolder> m_scratch;
    static inline std::string s_folder;
};
} // namespace TestSupport
