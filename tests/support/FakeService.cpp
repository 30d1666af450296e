#include "tests/support/FakeService.h"

#include "platform/com/Exceptions.h"
#include "tests/support/FakeObjects.h"

using fake_detail::FakeState;

void FakeScript::Fail(std::string member, HRESULT status, FakeText description, int onCall) {
    rules.push_back({std::move(member), onCall, false, status, std::move(description)});
}

void FakeScript::ReturnNull(std::string member, int onCall) {
    rules.push_back({std::move(member), onCall, true, S_OK, std::nullopt});
}

namespace {

// Makes the service's roots for CoCreateInstance. It is infrastructure, not
// one of the counted fake objects.
class FakeClassFactory final : public ComObject<IClassFactory> {
public:
    explicit FakeClassFactory(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        try {
            ++state_->createInstanceCount;
            const auto outcome = fake_detail::ApplyRules(*state_, "ClassFactory.CreateInstance");
            if (outcome.returnNull) return S_OK;
            if (outcome.fail && outcome.description)
                return ReturnError(outcome.status, *outcome.description, GUID_NULL, u"FakeService");
            if (outcome.fail) return outcome.status;
            const ComPtr<IUnknown> root = state_->script.rootWithoutServiceInterface
                                              ? fake_detail::MakeRootWithoutServiceInterface(state_)
                                              : ComPtr<IUnknown>(fake_detail::MakeServiceRoot(state_));
            return root->QueryInterface(iid, object);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(int) override { return S_OK; }

private:
    std::shared_ptr<FakeState> state_;
};

}  // namespace

FakeService::FakeService() : state_(std::make_shared<FakeState>()) {}

FakeService::~FakeService() { RevokeAll(); }

FakeScript& FakeService::Script() noexcept { return state_->script; }

CallLog& FakeService::Log() noexcept { return state_->log; }

void FakeService::RegisterClassFactory() {
    RevokeClassFactory();
    const auto factory = MakeComObject<FakeClassFactory>(state_);
    DWORD cookie = 0;
    OleCheck(CoRegisterClassObject(CLASS_ComTescaroService, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie));
    factoryCookie_ = cookie;
}

void FakeService::RevokeClassFactory() noexcept {
    if (factoryCookie_) CoRevokeClassObject(*factoryCookie_);
    factoryCookie_.reset();
}

int FakeService::CreateInstanceCount() const noexcept { return state_->createInstanceCount; }

void FakeService::RegisterRunningObject(RootKind kind) {
    RevokeRunningObject();
    const ComPtr<IUnknown> root = kind == RootKind::Service ? ComPtr<IUnknown>(fake_detail::MakeServiceRoot(state_))
                                                            : fake_detail::MakeRootWithoutServiceInterface(state_);
    DWORD cookie = 0;
    OleCheck(RegisterActiveObject(root.get(), CLASS_ComTescaroService, ACTIVEOBJECT_STRONG, &cookie));
    runningCookie_ = cookie;
}

void FakeService::RevokeRunningObject() noexcept {
    if (runningCookie_) RevokeActiveObject(*runningCookie_);
    runningCookie_.reset();
}

void FakeService::RevokeAll() noexcept {
    RevokeClassFactory();
    RevokeRunningObject();
}

ComPtr<IComTescaroService> FakeService::MakeRoot() { return fake_detail::MakeServiceRoot(state_); }

std::int64_t FakeService::LiveObjects() noexcept { return fake_detail::LiveFakeObjects(); }
