#pragma once
// The one error boundary of the service: every member it exports runs its body
// through Guarded, which turns an exception into a failing status and sets the
// calling thread's error info to a Russian description of it.
//
//   HRESULT LoadFromFile(BSTR path, IComImage** image) override {
//       return Guarded(IidOf<IComImageLoader>(), [&] {
//           ClearSlot(image);   // E_POINTER for a null slot, else the slot is emptied first
//           ...
//           Hand(MakeComObject<Image>(...), image);
//       });
//   }

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/com/WideString.h"
#include "sdk/server/ServiceError.h"

#include <string_view>

namespace tescaro::server {

// Status and error info for the exception being handled: ServiceError gives
// its own status and text; the engine's NotLoadedError E_ILLEGAL_METHOD_CALL
// with the text of a call before Initialize, its LoadError E_FAIL with its own
// text; the reader's ImageLoadError a status by its kind and its own text; std::bad_alloc E_OUTOFMEMORY; any other exception E_FAIL (or
// E_UNEXPECTED for one that is no std::exception). Call only inside a catch.
HRESULT ReportCaughtException(REFIID iid) noexcept;

// Runs `body` (which returns nothing) and gives S_OK, or the status of what it threw.
template <class Body>
HRESULT Guarded(REFIID iid, Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return ReportCaughtException(iid);
    }
}

// E_NOTIMPL with a description, for the members kept only for the slot layout.
HRESULT NotImplemented(REFIID iid) noexcept;

// The first step of every member with an out slot: a null slot is E_POINTER;
// otherwise the slot is emptied, so that it holds nothing on any failure.
template <class T>
void ClearSlot(T* slot) {
    if (slot == nullptr) throw ServiceError(E_POINTER, "Не передан адрес для результата (нулевой указатель)");
    *slot = T{};
}

// Hands the reference `object` holds to the out slot (no count change).
template <class Interface, class Object>
void Hand(ComPtr<Object> object, Interface** slot) noexcept {
    *slot = static_cast<Interface*>(object.Detach());
}

// Hands a new string with `utf8` converted to UTF-16 to the out slot.
void HandString(std::string_view utf8, BSTR* slot);

}  // namespace tescaro::server
