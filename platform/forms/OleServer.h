#pragma once
// TOleServer: the component base for a client-side handle on a COM class. A
// derived class attaches its class identity (InitServerData) and keeps the
// default interface; the base knows how to obtain the server object.

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/forms/Component.h"

enum class TConnectKind {
    ckRunningOrNew,      // attach to the running instance, else create one
    ckNewInstance,       // always create
    ckRunningInstance,   // attach only
};

// The identity of the served class, shared by every instance of a component class.
struct TServerData {
    CLSID ClassID;
    IID IntfIID;   // the default interface
    IID EventIID;  // GUID_NULL: no events
};

class TOleServer : public TComponent {
public:
    explicit TOleServer(TComponent* owner) : TComponent(owner) {}

    virtual void Connect() = 0;
    virtual void Disconnect() = 0;

    TConnectKind ConnectKind() const noexcept { return connectKind_; }
    const TServerData* ServerData() const noexcept { return serverData_; }

protected:
    // Derived constructors call this with their class's identity.
    void AttachServerData(const TServerData* data) noexcept { serverData_ = data; }

    // The server object as a plain reference, obtained by the connect kind:
    // for ckRunningOrNew the running instance when there is one (that lookup's
    // failure is not reported), else a new instance, in-process or local.
    // A failure to create raises EOleSysError with the status.
    ComPtr<IUnknown> GetServer() const;

private:
    const TServerData* serverData_ = nullptr;
    TConnectKind connectKind_ = TConnectKind::ckRunningOrNew;
};
