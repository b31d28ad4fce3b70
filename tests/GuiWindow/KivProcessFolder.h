#pragma once
// What the tests that run Kiv as a program of its own share: the core application their QProcess needs, and
// a private folder that holds Kiv's app data, settings, runtime folder (the single-instance lock) and bench
// file, named to Kiv through its environment.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace KivProcessTest
{
// Made once and kept to the end: destroying it during exit crashes.
inline void EnsureCoreApplication(const char* programName)
{
    static int argc = 1;
    static QByteArray name(programName);
    static char* argv[] = {name.data(), nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

class CKivProcessFolder
{
public:
    // The runtime folder is the owner's alone, as a session's is.
    bool Prepare()
    {
        if (!m_folder.isValid() || !QDir(m_folder.path()).mkpath("runtime"))
            return false;
        return QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool Write(const QString& name, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    QString Path(const QString& name) const { return m_folder.filePath(name); }

    // The folders and the bench file of this folder, with leak checks off (the window's libraries keep what
    // they load to the end).
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("APPDATA", Path("appdata"));
        environment.insert("XDG_CONFIG_HOME", Path("config"));
        environment.insert("XDG_RUNTIME_DIR", Path("runtime"));
        environment.insert("KIV_BENCH", Path("bench.json"));
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        return environment;
    }

private:
    QTemporaryDir m_folder;
};
} // namespace KivProcessTest
