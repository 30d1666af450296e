// ComObject's QueryInterface: which ids it answers, and what that does to the count.

#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

namespace {

struct IFirst : IDispatch {
    static constexpr IID Iid = MakeGuid("{7D0E5B13-2C4A-4B8F-9E61-3A5C7E9B1D26}");
    virtual HRESULT First(int* value) = 0;

protected:
    ~IFirst() = default;
};

struct ISecond : IUnknown {
    static constexpr IID Iid = MakeGuid("{8E1F6C24-3D5B-4CA0-AF72-4B6D8FAC2E37}");
    virtual HRESULT Second(int* value) = 0;

protected:
    ~ISecond() = default;
};

int liveTwoFaced = 0;

class TwoFaced final : public ComObject<IFirst, ISecond> {
public:
    TwoFaced() { ++liveTwoFaced; }
    ~TwoFaced() override { --liveTwoFaced; }
    HRESULT First(int* value) override {
        *value = 1;
        return S_OK;
    }
    HRESULT Second(int* value) override {
        *value = 2;
        return S_OK;
    }
};

// The IUnknown that QueryInterface gives: the object's identity.
IUnknown* Identity(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IidOf<IUnknown>(), unknown.put_void()), S_OK);
    return unknown.get();
}

struct QueryCase {
    const char* name;
    IID iid;
    HRESULT expected;
};

const QueryCase kQueryCases[] = {
    {"IUnknown", IUnknown::Iid, S_OK},
    {"IDispatch, base of its first interface", IDispatch::Iid, S_OK},
    {"its first interface", IFirst::Iid, S_OK},
    {"its second interface", ISecond::Iid, S_OK},
    {"an id it does not implement", MakeGuid("{00000000-0000-0000-0000-000000000001}"), E_NOINTERFACE},
    {"the null id", GUID_NULL, E_NOINTERFACE},
};

TEST(ComObject, QueryInterfaceAnswersItsInterfacesAndCountsWhatItHandsOut) {
    for (const auto& c : kQueryCases) {
        SCOPED_TRACE(c.name);
        auto object = MakeComObject<TwoFaced>();
        void* slot = object.get();  // stale: must be overwritten
        const HRESULT hr = object->QueryInterface(c.iid, &slot);
        EXPECT_EQ(hr, c.expected) << std::hex << hr;
        if (c.expected == S_OK) {
            ASSERT_NE(slot, nullptr);
            // The holder's reference, the one handed out, and the AddRef here.
            EXPECT_EQ(object->AddRef(), 3u);
            object->Release();
            static_cast<IUnknown*>(slot)->Release();
        } else {
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(object->AddRef(), 2u);
            object->Release();
        }
    }
    EXPECT_EQ(liveTwoFaced, 0);
}

TEST(ComObject, EveryInterfaceLeadsToTheSameIdentity) {
    auto object = MakeComObject<TwoFaced>();
    ComPtr<IFirst> first;
    ComPtr<ISecond> second;
    ASSERT_EQ(ComPtr<IUnknown>(static_cast<IFirst*>(object.get())).As(first), S_OK);
    ASSERT_EQ(first.As(second), S_OK);
    EXPECT_EQ(Identity(first.get()), Identity(second.get()));
    int value = 0;
    EXPECT_EQ(second->Second(&value), S_OK);
    EXPECT_EQ(value, 2);
}

TEST(ComObject, NullSlotIsAPointerError) {
    auto object = MakeComObject<TwoFaced>();
    EXPECT_EQ(object->QueryInterface(IidOf<IFirst>(), nullptr), E_POINTER);
}

TEST(ComObject, LastReleaseDestroysAndLateBindingIsNotOffered) {
    {
        auto object = MakeComObject<TwoFaced>();
        std::uint32_t count = 7;
        EXPECT_EQ(object->GetTypeInfoCount(&count), E_NOTIMPL);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(liveTwoFaced, 1);
    }
    EXPECT_EQ(liveTwoFaced, 0);
}

}  // namespace
