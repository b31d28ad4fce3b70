// A host program that loads a library for a while must get it unloaded again when it closes it: nothing
// the library exports or registers may pin it in the process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "Pellix.h"
#include "Zandrel.h"

namespace
{
template <typename Function> Function* Find(void* library, const char* name)
{
    return reinterpret_cast<Function*>(dlsym(library, name));
}

bool Loaded(const char* file)
{
    void* library = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

TEST(LibraryUnloadTests, PellixUnloadsAfterUse)
{
    void* library = dlopen(PELLIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* create = Find<decltype(Pellix_CreateDeviceEnumerator)>(library, "Pellix_CreateDeviceEnumerator");
    auto* enumerate = Find<decltype(Pellix_EnumerateDevices)>(library, "Pellix_EnumerateDevices");
    auto* destroy = Find<decltype(Pellix_DestroyDeviceEnumerator)>(library, "Pellix_DestroyDeviceEnumerator");
    ASSERT_TRUE(create && enumerate && destroy);

    PellixEnumeratorHandle enumerator = nullptr;
    ASSERT_EQ(create(&enumerator), PELLIX_SUCCESS);
    enumerate(enumerator); // no bench here: the listing may be empty or fail; only the load matters
    ASSERT_EQ(destroy(&enumerator), PELLIX_SUCCESS);

    EXPECT_EQ(dlclose(library), 0) << dlerror();
    EXPECT_FALSE(Loaded(PELLIX_LIBRARY_FILE));
}

TEST(LibraryUnloadTests, ZandrelUnloadsAfterUse)
{
    void* library = dlopen(ZANDREL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* create = Find<decltype(Zandrel_CreateDeviceEnumerator)>(library, "Zandrel_CreateDeviceEnumerator");
    auto* enumerate = Find<decltype(Zandrel_EnumerateDevices)>(library, "Zandrel_EnumerateDevices");
    auto* destroy =
        Find<decltype(Zandrel_DestroyDeviceEnumerator)>(library, "Zandrel_DestroyDeviceEnumerator");
    ASSERT_TRUE(create && enumerate && destroy);

    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    ASSERT_EQ(create(&enumerator), ZANDREL_SUCCESS);
    enumerate(enumerator, ZANDREL_APPLICATION_GUID);
    ASSERT_EQ(destroy(&enumerator), ZANDREL_SUCCESS);

    EXPECT_EQ(dlclose(library), 0) << dlerror();
    EXPECT_FALSE(Loaded(ZANDREL_LIBRARY_FILE));
}
} // namespace
