#pragma once
// The recognition service as the tool uses it: activated through its
// registration, initialised, and asked for what recognising a file needs.
// Every call goes through SafeCallCheck, so a failure is an EOleException with
// the service's own description; the session turns it into a failed record.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/tool/Records.h"

#include <string>
#include <vector>

namespace tescaro::tool {

struct SessionChoice {
    bool indented = false;  // the service's indented JSON in the records, else its compact one
    bool pages = false;  // a record a page
    std::string zoneFolder;  // when set, each zone found is saved there
};

class ServiceSession {
public:
    // Activates CLASS_ComTescaroService, calls Initialize and makes the
    // recognition settings from the catalogue's preset. The calling thread
    // must be in an apartment, and stays the one that destroys the session.
    // Throws EOleSysError / EOleException.
    explicit ServiceSession(SessionChoice choice);
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;
    // Calls Shutdown; a failure there is not reported.
    ~ServiceSession();

    // The records of one image file given by its name's bytes: one, or one a
    // page with SessionChoice::pages. A failure is a record; throws only
    // std::bad_alloc.
    //
    // Several threads may call it at once, each in an apartment of its own
    // (CoInitialize), while the session lives: the service's objects are
    // free-threaded. Their counts are atomic; the image loader, the recogniser
    // and the serialiser keep no state between calls beyond the engine, which
    // is guarded by its own lock and whose reader is read-only while it
    // recognises; the settings, format and option objects are immutable
    // values; and a failure's error info belongs to the thread that called.
    //
    // With a zone folder, each zone found is saved there as
    // <zoneStem>[.p<page>].zone.png, or, when that name is taken already,
    // <zoneStem>-<position>[...] (position: the input's, from 1), so that the
    // names do not depend on which thread finished first.
    std::vector<Record> RecognizeFile(const std::string& file, const std::string& zoneStem = {},
                                      std::size_t position = 0) const;

    // The record of a zone given as text (its lines), named `name`. The same
    // threading as RecognizeFile.
    Record RecognizeZoneText(const std::string& name, const std::string& lines) const;

private:
    void Finish(IComRecognitionResult* result, Record& record, const std::string& zoneStem, std::size_t position) const;

    const SessionChoice choice_;
    ComPtr<IComTescaroService> service_;
    ComPtr<IComImageLoader> loader_;
    ComPtr<IComRecognizer> recognizer_;
    ComPtr<IComRecognitionSettings> settings_;
    ComPtr<IComJsonSerializer> serializer_;
    ComPtr<IComJsonFormat> format_;
    ComPtr<IComJsonOption> option_;
};

}  // namespace tescaro::tool
