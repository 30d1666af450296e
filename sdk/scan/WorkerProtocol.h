#pragma once
// The messages between the scanning engine and its SANE worker process.

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::scan::worker {

// The worker executable's file name; it is installed beside the service library.
inline constexpr const char* kExecutableName = "tescaro-sane-worker";
// The descriptor on which the worker finds its end of the connection.
inline constexpr int kSocketFd = 3;

// Every message is a type (4 bytes), the payload's length (4 bytes) and the
// payload, in host byte order: both ends are this build on this machine.
// Each request gets exactly one answer, in order; the answer to Read is any
// number of Data messages and then a Status.
enum class Kind : std::uint32_t {
    // Engine to worker.
    Init = 1,  // -> Status of sane_init
    ListDevices,  // -> Devices
    Open,  // device name -> Status
    SetString,  // option name, value -> Status
    SetResolution,  // dpi -> Resolution
    SetMode,  // ScanMode -> Status
    SetFromText,  // option name, text -> Status
    Start,  // -> Started
    Read,  // -> Data..., Status (SANE_STATUS_EOF at the frame's end)
    // Worker to engine.
    Status = 100,  // a SANE status
    Devices,  // status, count, then name, vendor, model and type of each
    Resolution,  // status, dpi used
    Started,  // status, then the frame's parameters
    Data,  // raw bytes of the frame being read
};

inline constexpr std::size_t kHeaderSize = 8;
// Data messages carry at most this much; other messages are far smaller.
inline constexpr std::size_t kReadChunk = 64 * 1024;
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

struct Header {
    Kind kind;
    std::uint32_t length;
};

Header DecodeHeader(const std::uint8_t* bytes);
void EncodeHeader(Kind kind, std::uint32_t length, std::uint8_t* bytes);

// Builds one whole message, header included.
class Writer {
public:
    explicit Writer(Kind kind);
    Writer& Int(std::int32_t value);
    Writer& Text(std::string_view text);
    Writer& Parameters(const SANE_Parameters& p);
    // The message, its header filled in.
    const std::vector<std::uint8_t>& Finish();

private:
    Kind kind_;
    std::vector<std::uint8_t> bytes_;
};

// Reads a payload field by field; any field past the end or malformed makes
// Ok() false for good, and the reads after it give zeros and empty strings.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int32_t Int();
    std::string Text();
    SANE_Parameters Parameters();
    bool Ok() const { return ok_; }
    bool AtEnd() const { return position_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace tescaro::scan::worker
