#pragma once
// The client binding of the Tescaro SDK: its interfaces (the object model of
// contract/ObjectModel.h) and TComTescaroService, the program's component for
// the service's class.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "platform/forms/OleServer.h"

// The service's class identity, shared by every TComTescaroService.
extern const TServerData ComTescaroServiceServerData;

// The program's handle on the service. It connects on first use (running
// instance, else a new one), keeps the default interface until Disconnect or
// destruction, and forwards eight members of IComTescaroService.
//
// Every forwarding operation that returns an object empties the caller's
// `result` first, so after a failure it is empty, not its earlier value; the
// object that lands there is the caller's. A failing member raises
// EOleException (SafeCallCheck); a failed connection raises what Connect
// raises. Used on the main thread only.
class TComTescaroService : public TOleServer {
public:
    // Registers with `owner` and attaches the class identity; calls nothing on
    // the runtime.
    explicit TComTescaroService(TComponent* owner);
    // Disconnect, then leaves the owner. Never connects.
    ~TComTescaroService() override;

    // When not connected: obtains the server object and stores its default
    // interface. Raises EOleSysError when the object can be neither found nor
    // created, EIntfCastError "Interface not supported" when it lacks the
    // default interface. A failure leaves the component not connected and
    // remembers nothing of it.
    void Connect() override;
    // Releases and empties the default interface, when there is one.
    void Disconnect() override;

    // A new reference to the default interface, connecting first when empty;
    // EAssertionFailed when still empty afterwards.
    ComPtr<IComTescaroService> DefaultInterface();

    void Initialize();
    void ScannerService(ComPtr<IComScannerService>& result);
    void ImageLoader(ComPtr<IComImageLoader>& result);
    void Recognizer(ComPtr<IComRecognizer>& result);
    void SettingsFactory(ComPtr<IComSettingsFactory>& result);
    void PresetCatalog(ComPtr<IComPresetCatalog>& result);
    void JsonSerializer(ComPtr<IComJsonSerializer>& result);
    void Shutdown();

    bool IsConnected() const noexcept { return static_cast<bool>(defaultInterface_); }

private:
    template <class Result>
    void ForwardGetter(ComPtr<Result>& result, HRESULT (IComTescaroService::*getter)(Result**));
    void ForwardCall(HRESULT (IComTescaroService::*member)());

    ComPtr<IComTescaroService> defaultInterface_;
};
