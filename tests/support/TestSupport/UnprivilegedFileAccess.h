#pragma once
// While it lives, the file accesses of the thread that made it are checked as those of an unprivileged user,
// also in a test run as root, whom no folder's permissions hold back: a folder that user may not write then
// really takes no new file. Run as another user, the test is that user already and nothing changes. Other
// threads keep their rights throughout.

#include <sys/types.h>

namespace TestSupport
{
class CUnprivilegedFileAccess
{
public:
    CUnprivilegedFileAccess();
    ~CUnprivilegedFileAccess();
    CUnprivilegedFileAccess(const CUnprivilegedFileAccess&) = delete;
    CUnprivilegedFileAccess& operator=(const CUnprivilegedFileAccess&) = delete;

    // The user and group the accesses are checked as; give them a file that user is to write.
    static uid_t user();
    static gid_t group();

private:
    void restore();

    bool m_dropped = false;
    uid_t m_previousUser = 0;
    gid_t m_previousGroup = 0;
};
} // namespace TestSupport
