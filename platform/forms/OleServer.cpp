#include "platform/forms/OleServer.h"

#include "platform/com/Activation.h"
#include "platform/com/Exceptions.h"

ComPtr<IUnknown> TOleServer::GetServer() const {
    Assert(serverData_ != nullptr, "Server data is not attached", "platform/forms/OleServer", __LINE__);
    ComPtr<IUnknown> server;
    if (SUCCEEDED(GetActiveObject(serverData_->ClassID, nullptr, server.put()))) return server;
    OleCheck(CoCreateInstance(serverData_->ClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IidOf<IUnknown>(), server.put_void()));
    return server;
}
