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
    // must be in an apartment, and stays the one that destroys the session.
    // Throws EOleSysError / EOleException.
    explicit ServiceSession(JsonChoice choice);
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;
    // Calls Shutdown; a failure there is not reported.
    ~ServiceSession();

    // The JSON text (UTF-8) of one image file given by its UTF-8 name.
    //
    // Several threads may call it at once, each in an apartment of its own
    // (CoInitialize), while the session lives: the service's objects are
    // free-threaded. Their counts are atomic; the image loader, the recogniser
    // and the serialiser keep no state between calls beyond the engine, which
    // is guarded by its own lock and whose reader is read-only while it
    // recognises; the settings, format and option objects are immutable
    // values; and a failure's error info belongs to the thread that called.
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
