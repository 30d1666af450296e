#include "sdk/scan/SaneStatus.h"

namespace tescaro::scan {

StatusText DescribeSaneStatus(SANE_Status status) {
    switch (status) {
        case SANE_STATUS_GOOD: return {ScanStatusCode::Success, "успешно"};
        case SANE_STATUS_UNSUPPORTED: return {ScanStatusCode::Unsupported, "операция не поддерживается устройством"};
        case SANE_STATUS_CANCELLED: return {ScanStatusCode::Cancelled, "сканирование отменено"};
        case SANE_STATUS_DEVICE_BUSY: return {ScanStatusCode::DeviceBusy, "сканер занят"};
        case SANE_STATUS_INVAL:
            return {ScanStatusCode::InvalidArgument, "недопустимое значение параметра сканирования"};
        case SANE_STATUS_EOF: return {ScanStatusCode::Failed, "сканер не передал данных"};
        case SANE_STATUS_JAMMED: return {ScanStatusCode::Jammed, "в сканере застряла бумага"};
        case SANE_STATUS_NO_DOCS: return {ScanStatusCode::NoDocuments, "в устройстве подачи нет документов"};
        case SANE_STATUS_COVER_OPEN: return {ScanStatusCode::CoverOpen, "крышка сканера открыта"};
        case SANE_STATUS_IO_ERROR: return {ScanStatusCode::IoError, "ошибка ввода-вывода при обмене со сканером"};
        case SANE_STATUS_NO_MEM: return {ScanStatusCode::NoMemory, "недостаточно памяти"};
        case SANE_STATUS_ACCESS_DENIED: return {ScanStatusCode::AccessDenied, "доступ к сканеру запрещён"};
    }
    return {ScanStatusCode::Failed,
            "неизвестная ошибка сканера (код " + std::to_string(static_cast<int>(status)) + ")"};
}

ScanOutcome FailureOutcome(SANE_Status status, std::string_view whatFailed) {
    StatusText text = DescribeSaneStatus(status);
    if (text.code == ScanStatusCode::Success) text = {ScanStatusCode::Failed, "неизвестная ошибка"};
    return FailureOutcome(text.code, std::string(whatFailed) + ": " + text.reason + ".");
}

ScanOutcome FailureOutcome(ScanStatusCode code, std::string message) {
    ScanOutcome outcome;
    outcome.code = code;
    outcome.message = std::move(message);
    return outcome;
}

}  // namespace tescaro::scan
