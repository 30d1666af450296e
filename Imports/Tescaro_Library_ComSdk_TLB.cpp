#include "Imports/Tescaro_Library_ComSdk_TLB.h"

#include "platform/com/Exceptions.h"

const TServerData ComTescaroServiceServerData{
    CLASS_ComTescaroService,
    IidOf<IComTescaroService>(),
    GUID_NULL,
};

namespace {
// Where the binding places its assertion; the text is the one the binding has
// always reported, and users search for it.
constexpr std::string_view kAssertionSource = "Imports\\Tescaro_Library_ComSdk_TLB";
constexpr int kDefaultInterfaceAssertionLine = 7498;
constexpr std::string_view kNotConnected =
    "DefaultInterface is NULL. Component is not connected to Server. You must call 'Connect' or "
    "'ConnectTo' before this operation";
}  // namespace

TComTescaroService::TComTescaroService(TComponent* owner) : TOleServer(owner) {
    AttachServerData(&ComTescaroServiceServerData);
}

TComTescaroService::~TComTescaroService() { Disconnect(); }

void TComTescaroService::Connect() {
    if (defaultInterface_) return;
    // Released on every way out: only the default interface is kept.
    const ComPtr<IUnknown> server = GetServer();
    if (!server) return;
    ComPtr<IComTescaroService> service;
    if (FAILED(server.As(service)) || !service) throw EIntfCastError("Interface not supported");
    defaultInterface_ = std::move(service);
}

void TComTescaroService::Disconnect() { defaultInterface_.Reset(); }

ComPtr<IComTescaroService> TComTescaroService::DefaultInterface() {
    if (!defaultInterface_) Connect();
    Assert(static_cast<bool>(defaultInterface_), kNotConnected, kAssertionSource, kDefaultInterfaceAssertionLine);
    return defaultInterface_;
}

template <class Result>
void TComTescaroService::ForwardGetter(ComPtr<Result>& result, HRESULT (IComTescaroService::*getter)(Result**)) {
    result.Reset();
    const ComPtr<IComTescaroService> service = DefaultInterface();
    SafeCallCheck((service.get()->*getter)(result.put()));
}

void TComTescaroService::ForwardCall(HRESULT (IComTescaroService::*member)()) {
    const ComPtr<IComTescaroService> service = DefaultInterface();
    SafeCallCheck((service.get()->*member)());
}

void TComTescaroService::Initialize() { ForwardCall(&IComTescaroService::Initialize); }

void TComTescaroService::ScannerService(ComPtr<IComScannerService>& result) {
    ForwardGetter(result, &IComTescaroService::get_ScannerService);
}

void TComTescaroService::ImageLoader(ComPtr<IComImageLoader>& result) {
    ForwardGetter(result, &IComTescaroService::get_ImageLoader);
}

void TComTescaroService::Recognizer(ComPtr<IComRecognizer>& result) {
    ForwardGetter(result, &IComTescaroService::get_Recognizer);
}

void TComTescaroService::SettingsFactory(ComPtr<IComSettingsFactory>& result) {
    ForwardGetter(result, &IComTescaroService::get_SettingsFactory);
}

void TComTescaroService::PresetCatalog(ComPtr<IComPresetCatalog>& result) {
    ForwardGetter(result, &IComTescaroService::get_PresetCatalog);
}

void TComTescaroService::JsonSerializer(ComPtr<IComJsonSerializer>& result) {
    ForwardGetter(result, &IComTescaroService::get_JsonSerializer);
}

void TComTescaroService::Shutdown() { ForwardCall(&IComTescaroService::Shutdown); }
