#pragma once
// ComObject<Interfaces...>: the counted-object base for classes that implement
// interfaces. It supplies IUnknown (an atomic count starting at 1 for the
// creator, deletion at 0) and, for interfaces derived from IDispatch, the four
// late-binding members answering E_NOTIMPL.
//
//   class Image final : public ComObject<IComImage> { ... };
//   ComPtr<IComImage> image = MakeComObject<Image>(args...);   // count 1, owned
//
// QueryInterface has the one shape used everywhere: null check, clear the
// slot, compare the requested id with each interface and its bases in order,
// AddRef what is returned, else E_NOINTERFACE.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace com_detail {

// Whether `iid` names Interface or one of the bases it is built on.
template <class Interface>
bool Answers(REFIID iid) {
    if (iid == IidOf<Interface>()) return true;
    if constexpr (std::is_base_of_v<IDispatch, Interface> && !std::is_same_v<IDispatch, Interface>)
        return iid == IidOf<IDispatch>();
    return false;
}

}  // namespace com_detail

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid == IidOf<IUnknown>()) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            FindInterface<First, Rest...>(iid, out);
        }
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override {
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetTypeInfoCount(std::uint32_t* count) {
        if (count != nullptr) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID_COM, ITypeInfo** info) {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, const char16_t**, std::uint32_t, LCID_COM, DISPID*) { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID_COM, std::uint16_t, void*, void*, void*, std::uint32_t*) { return E_NOTIMPL; }

protected:
    virtual ~ComObject() = default;

private:
    template <class Interface, class... More>
    void FindInterface(REFIID iid, void** out) {
        if (com_detail::Answers<Interface>(iid)) {
            *out = static_cast<Interface*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0) FindInterface<More...>(iid, out);
    }

    std::atomic<ULONG> references_{1};
};

// Creates an object with its first reference owned by the returned holder.
template <class Object, class... Args>
ComPtr<Object> MakeComObject(Args&&... args) {
    ComPtr<Object> object;
    object.Attach(new Object(std::forward<Args>(args)...));
    return object;
}
