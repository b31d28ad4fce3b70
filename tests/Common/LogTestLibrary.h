/*
 * Declares the C entry points of two separately loaded copies of the same logging code, so a test
 * can change the threshold or file of one and watch the other.
 */
#pragma once
// Exports of the two logging test libraries.
extern "C"
{
    void LogTestA_Enable(int threshold, const char* path);
    void LogTestA_SetThreshold(int threshold);
    void LogTestA_Write(int severity, const char* message);
    int LogTestA_Formatted(int severity);
    void LogTestA_DefaultPath(char* buffer, int size);
    void LogTestB_Enable(int threshold, const char* path);
    void LogTestB_SetThreshold(int threshold);
    void LogTestB_Write(int severity, const char* message);
    int LogTestB_Formatted(int severity);
    void LogTestB_DefaultPath(char* buffer, int size);
}
