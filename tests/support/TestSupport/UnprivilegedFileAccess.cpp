#include "TestSupport/UnprivilegedFileAccess.h"

#include <stdexcept>
#include <sys/fsuid.h>
#include <unistd.h>

namespace TestSupport
{
namespace
{
// The user "nobody" of Debian, present or not: only the numbers count for permissions.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

bool runAsRoot()
{
    return ::geteuid() == 0;
}

// setfsuid and setfsgid answer with the previous value whatever happens; asking again shows what holds.
uid_t fileSystemUser()
{
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}
gid_t fileSystemGroup()
{
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
}
} // namespace

// The file-system user is the thread's own (the C library passes it to no other thread), unlike the
// effective user, which every thread shares.
CUnprivilegedFileAccess::CUnprivilegedFileAccess()
{
    if (!runAsRoot())
        return;
    m_previousGroup = static_cast<gid_t>(::setfsgid(kUnprivilegedGroup));
    m_previousUser = static_cast<uid_t>(::setfsuid(kUnprivilegedUser));
    m_dropped = true;
    if (fileSystemUser() != kUnprivilegedUser || fileSystemGroup() != kUnprivilegedGroup)
    {
        restore();
        throw std::runtime_error("cannot check file accesses as an unprivileged user");
    }
}

CUnprivilegedFileAccess::~CUnprivilegedFileAccess()
{
    restore();
}

void CUnprivilegedFileAccess::restore()
{
    if (!m_dropped)
        return;
    ::setfsuid(m_previousUser);
    ::setfsgid(m_previousGroup);
    m_dropped = false;
}

uid_t CUnprivilegedFileAccess::user()
{
    return runAsRoot() ? kUnprivilegedUser : ::geteuid();
}

gid_t CUnprivilegedFileAccess::group()
{
    return runAsRoot() ? kUnprivilegedGroup : ::getegid();
}
} // namespace TestSupport
