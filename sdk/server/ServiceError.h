#pragma once
// The failure a member of the service reports: a status and a description in
// Russian (UTF-8). Thrown anywhere inside a member; the member's catch-all
// (Guarded) turns it into the returned status plus the thread's error info.

#include "platform/com/Status.h"

#include <stdexcept>
#include <string>

namespace tescaro::server {

// A method called at a moment its object does not allow (before Initialize,
// after Shutdown).
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = MakeStatus(0x8000000E);
// The status Windows gives for a file that does not exist.
inline constexpr HRESULT E_FILE_NOT_FOUND = MakeStatus(0x80070002);

class ServiceError : public std::runtime_error {
public:
    ServiceError(HRESULT status, const std::string& description) : std::runtime_error(description), status_(status) {}
    HRESULT Status() const noexcept { return status_; }

private:
    HRESULT status_;
};

// The description of a call made before Initialize or after Shutdown.
inline constexpr const char* kNotInitializedText =
    "Сервис не инициализирован: вызовите Initialize (после Shutdown — снова Initialize)";

}  // namespace tescaro::server
