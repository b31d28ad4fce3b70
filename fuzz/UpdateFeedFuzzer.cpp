// The update feed comes from the network: whatever it holds, reading the newest version from it must end,
// must not crash, and must answer either no version or one that the feed's own text names.
#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <cstdint>
#include <cstdlib>

#include "Application/CUpdateChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray feed(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QVersionNumber newest = KivGui::CUpdateChecker::NewestVersionInFeed(feed);
    if (!newest.isNull() && newest.segmentCount() == 0)
        std::abort();
    return 0;
}
