#pragma once
// TOleServer: the component base for a client-side handle on a COM class. A
// derived class attaches its class identity (AttachServerData) and keeps the
// default interface; the base knows how to obtain the server object.

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/forms/Component.h"

// How the server object is obtained. Components of this program always attach
// to the running instance, else create one; no other kind is offered.
enum class TConnectKind {
    ckRunningOrNew,  // attach to the running instance, else create one
};

// The identity of the served class, shared by every instance of a component class.
struct TServerData {
    CLSID ClassID;
    IID IntfIID;  // the default interface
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

    // The server object as a plain reference: the running instance when there
    // is one (that lookup's failure is not reported), else a new instance,
    // in-process or local. A failure to create raises EOleSysError with the
    // status. A runtime that reports success without an object gives an empty
    // reference; the caller decides what that means.
    ComPtr<IUnknown> GetServer() const;

private:
    const TServerData* serverData_ = nullptr;
    const TConnectKind connectKind_ = TConnectKind::ckRunningOrNew;
};
