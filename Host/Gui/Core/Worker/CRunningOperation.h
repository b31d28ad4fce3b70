#pragma once
// The module operation that runs on the worker now, so that a process that ends during it can say what was
// interrupted. The operation records itself for as long as it runs; any thread may ask, also while the
// process exits, so nothing of it is ever destroyed.

#include <QString>

#include <cstdint>

class CRunningOperation
{
public:
    // `description` is a text constant (the text its overlay shows).
    CRunningOperation(const char* description, std::uint32_t serialNumber);
    ~CRunningOperation();
    CRunningOperation(const CRunningOperation&) = delete;
    CRunningOperation& operator=(const CRunningOperation&) = delete;

    // The line that says which operation was interrupted; empty while none runs.
    static QString InterruptionLine();
};
