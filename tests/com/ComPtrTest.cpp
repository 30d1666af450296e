// ComPtr against a counting object: exactly what each member does to the count.

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace {

struct ICounted : IUnknown {
    static constexpr IID Iid = MakeGuid("{5C7A1E02-93B4-4F6D-8A21-0E3C5B7D9F14}");

protected:
    ~ICounted() = default;
};

// Counts references and never deletes itself, so a test can look at the count
// after the last Release. It answers IUnknown and ICounted only.
class CountingObject final : public ICounted {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != IidOf<IUnknown>() && iid != IidOf<ICounted>()) return E_NOINTERFACE;
        *out = static_cast<ICounted*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    ULONG references = 0;
};

// A callee that fills an out slot with a new reference, as a server's getter does.
HRESULT HandOut(CountingObject& object, ICounted** out) {
    object.AddRef();
    *out = &object;
    return S_OK;
}

struct CountCase {
    const char* name;
    // Starts with `held` holding one reference on `first`; may use `second`.
    std::function<void(ComPtr<ICounted>& held, CountingObject& first, CountingObject& second)> operation;
    ULONG firstAfter;
    ULONG secondAfter;
    bool heldIsFirst;  // after the operation, `held` holds `first` (else second or nothing, see below)
    bool heldIsEmpty;
};

const CountCase kCountCases[] = {
    {"copy construction adds one",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) {
         ComPtr<ICounted> copy(held);
         EXPECT_EQ(copy.get(), held.get());
         std::ignore = copy.Detach();  // keep the copy's reference to count it
     },
     2, 0, true, false},
    {"copy assignment releases the old and adds the new",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject& second) {
         const ComPtr<ICounted> other(&second);
         held = other;
     },
     0, 1, false, false},
    {"self assignment changes nothing",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) {
         auto& same = held;
         held = same;
     },
     1, 0, true, false},
    {"move construction takes over",
     [](ComPtr<ICounted>& held, CountingObject& first, CountingObject&) {
         ComPtr<ICounted> moved(std::move(held));
         EXPECT_EQ(moved.get(), &first);
         EXPECT_EQ(held.get(), nullptr);
         held = std::move(moved);
     },
     1, 0, true, false},
    {"move assignment releases the target's old reference only",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject& second) {
         ComPtr<ICounted> other(&second);
         held = std::move(other);
         EXPECT_EQ(other.get(), nullptr);
     },
     0, 1, false, false},
    {"put releases what was held and empties the slot",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) {
         ICounted** slot = held.put();
         EXPECT_EQ(*slot, nullptr);
     },
     0, 0, false, true},
    {"put hands a slot the callee fills; the holder owns that reference",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject& second) { HandOut(second, held.put()); }, 0, 1, false,
     false},
    {"Attach releases the old and takes the new without AddRef",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject& second) {
         second.AddRef();
         held.Attach(&second);
     },
     0, 1, false, false},
    {"Detach gives the reference away without Release",
     [](ComPtr<ICounted>& held, CountingObject& first, CountingObject&) { EXPECT_EQ(held.Detach(), &first); }, 1, 0,
     false, true},
    {"CopyTo hands out one more reference",
     [](ComPtr<ICounted>& held, CountingObject& first, CountingObject&) {
         ICounted* out = nullptr;
         EXPECT_EQ(held.CopyTo(&out), S_OK);
         EXPECT_EQ(out, &first);
     },
     2, 0, true, false},
    {"Reset releases", [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) { held.Reset(); }, 0, 0, false,
     true},
    {"a successful As adds one for the new holder",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) {
         ComPtr<IUnknown> unknown;
         EXPECT_EQ(held.As(unknown), S_OK);
         std::ignore = unknown.Detach();
     },
     2, 0, true, false},
    {"a failed As leaves the count and the out holder empty",
     [](ComPtr<ICounted>& held, CountingObject&, CountingObject&) {
         ComPtr<IDispatch> dispatch;
         EXPECT_EQ(held.As(dispatch), E_NOINTERFACE);
         EXPECT_EQ(dispatch.get(), nullptr);
     },
     1, 0, true, false},
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ComPtrCount : public testing::TestWithParam<CountCase> {};

TEST_P(ComPtrCount, CountsExactly) {
    const CountCase& c = GetParam();
    CountingObject first, second;
    {
        ComPtr<ICounted> held(&first);
        ASSERT_EQ(first.references, 1u);
        c.operation(held, first, second);
        CountingObject* expectedHeld = c.heldIsEmpty ? nullptr : c.heldIsFirst ? &first : &second;
        EXPECT_EQ(held.get(), expectedHeld);
        EXPECT_EQ(first.references, c.firstAfter);
        EXPECT_EQ(second.references, c.secondAfter);
    }
    // Leaving scope released exactly what the holder still had.
    EXPECT_EQ(first.references, c.firstAfter - (c.heldIsFirst ? 1u : 0u));
    EXPECT_EQ(second.references, c.secondAfter - (!c.heldIsEmpty && !c.heldIsFirst ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Operations, ComPtrCount, testing::ValuesIn(kCountCases), [](const auto& row) {
    std::string name;
    for (const char* c = row.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(ComPtr, FailedQueryInterfaceLeavesTheSlotNullAndTheCountUnchanged) {
    CountingObject object;
    void* slot = &object;  // a stale value the callee must clear
    EXPECT_EQ(object.QueryInterface(IidOf<IDispatch>(), &slot), E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(object.references, 0u);
}

TEST(ComPtr, AsOnAnEmptyHolderIsAPointerError) {
    CountingObject object;
    const ComPtr<ICounted> empty;
    ComPtr<IUnknown> out(static_cast<IUnknown*>(&object));
    EXPECT_EQ(empty.As(out), E_POINTER);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_EQ(object.references, 0u);
}

}  // namespace
