#pragma once
// ComPtr<T>: holds one counted reference on a COM-style object.
//
// Every member says what it does to the count. The out-slot rule — the caller
// empties the slot before a call that returns an object through it — is put():
//
//   ComPtr<IComImage> image;
//   Check(loader->LoadFromFile(path, image.put()));   // whatever image held is released first
//
// operator& is deliberately not overloaded.

#include "platform/com/Unknown.h"

#include <cstddef>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares `object`: AddRef.
    explicit ComPtr(T* object) noexcept : object_(object) { AddRefHeld(); }
    // Shares: AddRef.
    ComPtr(const ComPtr& other) noexcept : object_(other.object_) { AddRefHeld(); }
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : object_(other.get()) {
        AddRefHeld();
    }
    // Takes over: no count change.
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    // Releases what it holds.
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Releases what it holds, empties itself and returns the slot for an out
    // argument; the callee fills it with a reference this holder then owns.
    T** put() noexcept {
        Reset();
        return &object_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // The slot as it is, for the rare in/out argument: no release.
    T** addressof() noexcept { return &object_; }

    // Releases what it holds and takes over `object` without AddRef.
    void Attach(T* object) noexcept {
        Reset();
        object_ = object;
    }
    // Gives up its reference without Release; the caller now owns it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(object_, nullptr); }
    // Releases what it holds and becomes empty.
    void Reset() noexcept {
        if (T* held = std::exchange(object_, nullptr)) held->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }

    // QueryInterface for U into `out` (emptied first).
    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept {
        if (object_ == nullptr) {
            out.Reset();
            return E_POINTER;
        }
        return object_->QueryInterface(IidOf<U>(), out.put_void());
    }

    // Hands a new reference (AddRef) to a raw out slot; null stays null.
    HRESULT CopyTo(T** out) const noexcept {
        if (out == nullptr) return E_POINTER;
        *out = object_;
        if (object_ != nullptr) object_->AddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.object_ == b.object_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.object_ == nullptr; }

private:
    void AddRefHeld() noexcept {
        if (object_ != nullptr) object_->AddRef();
    }

    T* object_ = nullptr;
};
