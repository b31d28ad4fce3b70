#pragma once
// What every flat C export of a library does around its operation: checks in the order of the interface,
// a refusal for the first that fails, and a guard so that no exception leaves the library. Each library
// supplies its own codes and log lines in an ExportCodes_t.

#include <exception>
#include <initializer_list>
#include <utility>

#include "Common/DiagnosticLogging.h"

namespace Common
{
namespace Exports
{
template <typename Result> struct ExportCodes_t
{
    Result success;
    Result nullPointer;
    Result invalidArgument;
    Result unexpectedFailure;   // what an export answers when an exception reached it
    const char* refusalLine;    // a refusal's reason follows it; null for a library that logs no refusals
    const char* failureLine;    // an exception's text follows it
    const char* unknownFailure; // the line for an exception that carries no text
};

// Answers the code, logged with its reason when the library logs its refusals.
template <typename Result> Result Refuse(const ExportCodes_t<Result>& codes, Result code, const char* reason)
{
    if (codes.refusalLine != nullptr)
        KIV_LOG(LogError, codes.refusalLine, reason);
    return code;
}

// Runs the body of an export; an exception (an allocation that failed) becomes a logged failure.
template <typename Result, typename Body>
Result Guarded(const ExportCodes_t<Result>& codes, Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::exception& failure)
    {
        KIV_LOG(LogError, codes.failureLine, failure.what());
    }
    catch (...)
    {
        KIV_LOG(LogError, codes.unknownFailure);
    }
    return codes.unexpectedFailure;
}

// The checks in the order given, each a callable that answers success or its refusal; only the first that
// fails is made (and so logged). The body runs, guarded, once all have passed.
template <typename Result, typename Body, typename... Checks>
Result CheckedCall(const ExportCodes_t<Result>& codes, Body&& body, Checks&&... checks) noexcept
{
    Result result = codes.success;
    // Not the if's condition itself: with one check the fold is a parenthesised comparison, which clang
    // takes for a mistyped assignment.
    const bool passed = (... && ((result = checks()) == codes.success));
    if (passed)
        return Guarded(codes, std::forward<Body>(body));
    return result;
}

inline bool AllGiven(std::initializer_list<const void*> pointers) noexcept
{
    for (const void* pointer : pointers)
        if (pointer == nullptr)
            return false;
    return true;
}

// Each pointer in argument order, then the length or size.
template <typename Result>
Result CheckArguments(const ExportCodes_t<Result>& codes, std::initializer_list<const void*> pointers,
                      bool lengthValid = true)
{
    if (!AllGiven(pointers))
        return Refuse(codes, codes.nullPointer, "null pointer");
    return lengthValid ? codes.success : Refuse(codes, codes.invalidArgument, "invalid argument");
}

// Destroys the object behind the caller's handle, when there is one, and clears the handle; false when
// the caller gave no handle to clear.
template <typename Object, typename Handle> bool DestroyAndClear(Handle* handle) noexcept
{
    if (handle == nullptr)
        return false;
    delete reinterpret_cast<Object*>(*handle);
    *handle = nullptr;
    return true;
}
} // namespace Exports
} // namespace Common

// The three logging exports of a library, named with its prefix (Pellix_EnableDiagnosticLogging, ...). They
// act on the logging state compiled into that library.
#define KIV_DIAGNOSTIC_LOGGING_EXPORTS(Prefix, Api, Result, Success)                                         \
    Api Result Prefix##_EnableDiagnosticLogging(int severity)                                                \
    {                                                                                                        \
        ::Common::EnableDiagnosticLogging(severity, nullptr);                                                \
        return Success;                                                                                      \
    }                                                                                                        \
    Api Result Prefix##_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path)                \
    {                                                                                                        \
        ::Common::EnableDiagnosticLogging(severity, path);                                                   \
        return Success;                                                                                      \
    }                                                                                                        \
    Api Result Prefix##_SetDiagnosticsLoggingSeverityThreshold(int severity)                                 \
    {                                                                                                        \
        ::Common::SetDiagnosticsLoggingSeverityThreshold(severity);                                          \
        return Success;                                                                                      \
    }
