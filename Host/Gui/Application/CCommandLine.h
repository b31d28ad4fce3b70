#pragma once
// Kiv's command line: the framework's help and version options and "-d" for diagnostic logging.

#include <QCommandLineOption>
#include <QCommandLineParser>

class QCoreApplication;

namespace KivGui
{
class CCommandLine
{
public:
    CCommandLine();

    // Answers help and version, and ends the program there with status 0, before a window, the engine, the
    // single-instance lock or the libraries start. Needs the application's name and version, no application
    // object. Any other command line returns, to be read by Process.
    static void AnswerHelpAndVersion(int argc, char** argv);

    // Reads the arguments that the application object has left: the framework ends the program with its
    // error text on an option that neither it nor Kiv knows.
    void Process(const QCoreApplication& application);

    bool DiagnosticsRequested() const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_diagnostics;
};
} // namespace KivGui
