#include "CCommandLine.h"

#include <QCoreApplication>
#include <QStringList>
#include <vector>

namespace KivGui
{
CCommandLine::CCommandLine()
    : m_diagnostics(QStringList{"d"}, QCoreApplication::translate("enable-diagnostics",
                                                                  "Enable verbose diagnostics on startup"))
{
    m_parser.setApplicationDescription("Velmorant Kiv");
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOption(m_diagnostics);
}

void CCommandLine::AnswerHelpAndVersion(int argc, char** argv)
{
    // The framework's help text names the program from an application object's arguments; a plain one
    // needs no display. It gets copies, as it may take its own options off the list it is given.
    int argumentCount = argc;
    std::vector<char*> arguments(argv, argv + argc + 1);
    const QCoreApplication application(argumentCount, arguments.data());
    CCommandLine commandLine;
    // Options of the framework's window layer (-platform, -style, ...) are unknown here: such a command
    // line waits for Process, after the application object has taken them off.
    if (!commandLine.m_parser.parse(application.arguments()))
        return;
    if (commandLine.m_parser.isSet("version") || commandLine.m_parser.isSet("help") ||
        commandLine.m_parser.isSet("help-all"))
        commandLine.m_parser.process(application);
}

void CCommandLine::Process(const QCoreApplication& application)
{
    m_parser.process(application);
}

bool CCommandLine::DiagnosticsRequested() const
{
    return m_parser.isSet(m_diagnostics);
}
} // namespace KivGui
