#pragma once
// The objects of one kind that a library has handed out as handles and not yet destroyed. An export reaches
// an object only through a handle found here, so a handle that was destroyed already, or that names an
// object of another kind, is refused instead of followed.

#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "Common/Exports/ExportDispatch.h"

namespace Common
{
namespace Exports
{
template <typename Object> class CLiveHandles
{
public:
    // One set per kind and per library: each library compiles its own copy with hidden visibility. Never
    // destroyed, so that a thread still inside an export while the process exits finds its handle. It lives
    // in the library's own storage rather than on the heap, so that a library unloaded once its handles are
    // gone leaves nothing behind.
    static CLiveHandles& Instance()
    {
        alignas(CLiveHandles) static unsigned char storage[sizeof(CLiveHandles)];
        static CLiveHandles* const handles = new (storage) CLiveHandles;
        return *handles;
    }

    // Takes the object over and answers the handle that names it.
    template <typename Handle> Handle Adopt(std::unique_ptr<Object> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects.insert(object.get());
        return reinterpret_cast<Handle>(object.release());
    }

    // The object the handle names, or null when it names no live object of this kind. The handle's value is
    // only compared, never followed, until it is found.
    template <typename Handle> Object* Find(Handle handle) const noexcept
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_objects.find(reinterpret_cast<Object*>(handle));
        return found != m_objects.end() ? *found : nullptr;
    }

    // Deletes the object the handle names; false when it names no live object of this kind.
    template <typename Handle> bool Destroy(Handle handle)
    {
        std::unique_ptr<Object> object;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_objects.find(reinterpret_cast<Object*>(handle));
            if (found == m_objects.end())
                return false;
            object.reset(*found);
            m_objects.erase(found);
        }
        // Outside the lock: a destructor may close devices, and other handles stay usable meanwhile.
        return true;
    }

private:
    CLiveHandles() = default;

    mutable std::mutex m_mutex;
    std::set<Object*> m_objects;
};

// A Destroy export: a null pointer to the handle is refused; a null handle is nothing to do; a handle of a
// live object destroys it and is cleared; any other handle is refused and left as it is, so that the caller
// can still give it back as what it is.
template <typename Object, typename Result, typename Handle>
Result DestroyLiveHandle(const ExportCodes_t<Result>& codes, Handle* handle, Result notLive) noexcept
{
    return Guarded(codes, [&] {
        if (handle == nullptr)
            return Refuse(codes, codes.nullPointer, "null pointer");
        if (*handle == nullptr)
            return codes.success;
        if (!CLiveHandles<Object>::Instance().Destroy(*handle))
            return Refuse(codes, notLive, "invalid handle");
        *handle = nullptr;
        return codes.success;
    });
}
} // namespace Exports
} // namespace Common
