#pragma once
// The recognition service as the tool uses it: activated through its
// registration, initialised, and asked for what recognising a file needs.
// Every call goes through SafeCallCheck, so a failure is an EOleException with
// the service's own description.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"

#include <string>

namespace tescaro::tool {

struct JsonChoice {
    bool compact = false;  // the compact format instead of the indented one
};

class ServiceSession {
public:
    // Activates CLASS_ComTescaroService, calls Initialize and makes the
    // recognition settings from the catalogue's preset. The calling thread
    // must be in an apartment. Throws EOleSysError / EOleException.
    explicit ServiceSession(JsonChoice choice);
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;
    // Calls Shutdown; a failure there is not reported.
    ~ServiceSession();

    // The JSON text (UTF-8) of one image file given by its UTF-8 name.
    std::string RecognizeFile(const std::string& utf8Path) const;

private:
    ComPtr<IComTescaroService> service_;
    ComPtr<IComImageLoader> loader_;
    ComPtr<IComRecognizer> recognizer_;
    ComPtr<IComRecognitionSettings> settings_;
    ComPtr<IComJsonSerializer> serializer_;
    ComPtr<IComJsonFormat> format_;
    ComPtr<IComJsonOption> option_;
};

}  // namespace tescaro::tool
