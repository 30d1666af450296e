#pragma once
// How the service gets its own objects back from the interfaces a client hands
// it. The SDK's value interfaces (IComImage, IComRecognitionSettings, ...) have
// no members; each object of the service that implements one also answers a
// private interface with its own id, through which the service reads the value.
// A foreign object does not answer it: the service asks with QueryInterface,
// never by a cast, and refuses such an object with E_INVALIDARG.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "sdk/server/ModuleLife.h"
#include "sdk/server/ServiceError.h"

#include <string>
#include <string_view>
#include <utility>

namespace tescaro::server {

template <class Value, GUID Id>
struct IHeldValue : IUnknown {
    using ValueType = Value;
    static constexpr IID Iid = Id;
    // The value, valid while the object lives; it never changes.
    virtual const Value& Held() const noexcept = 0;

protected:
    ~IHeldValue() = default;
};

// An object of the service that is nothing but a value: a member-less SDK
// interface plus its private interface.
template <class ComInterface, class HeldInterface>
class ValueObject final : public ServiceObject<ComInterface, HeldInterface> {
public:
    using ValueType = typename HeldInterface::ValueType;
    explicit ValueObject(ValueType value) : value_(std::move(value)) {}
    const ValueType& Held() const noexcept override { return value_; }

private:
    ~ValueObject() override = default;
    const ValueType value_;
};

// The private interface of an argument. `what` names the argument in the
// description, in the nominative case ("изображение"). Null: E_POINTER;
// an object that is not the service's own: E_INVALIDARG.
template <class HeldInterface>
ComPtr<HeldInterface> HeldOf(IUnknown* argument, std::string_view what) {
    if (argument == nullptr) throw ServiceError(E_POINTER, "Не передан аргумент: " + std::string(what));
    ComPtr<HeldInterface> held;
    if (FAILED(argument->QueryInterface(IidOf<HeldInterface>(), held.put_void())) || !held)
        throw ServiceError(E_INVALIDARG, "Передан чужой объект (" + std::string(what) +
                                             "): принимаются только объекты, созданные этим сервисом");
    return held;
}

}  // namespace tescaro::server
