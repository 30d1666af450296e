#pragma once
// CallLog: every member call the fake service received, in order.
//
// Each entry names the call as "<Kind>.<Member>", where Kind is the interface
// name without "ICom" and Member the member's name without get_/put_:
//
//   "TescaroService.Initialize"                   an operation without arguments
//   "RecognizedFieldCollection.Item(1)"           arguments in parentheses
//   "Scanner.Scan(ScanRequest#3)"                 a fake object argument: Kind#serial
//   "ImageLoader.LoadFromFile(\"a.jpg\")"         a string argument, UTF-8, quoted
//   "ScanSettings.Resolution=300"                 a written property
//   "TescaroService.FinalRelease"                 the last Release of a root or sub-service
//                                                 (of every object with FakeScript::logEveryFinalRelease)
//
// Serials count per kind from 1 in the life of one FakeService, so the first
// image is Image#1 and a second fetch of the same property gives #2. An argument
// that is null is written "null", one that is not a fake object "foreign". A
// FinalRelease made after the thread left its apartment reads
// "<Kind>.FinalRelease outside the apartment". Each entry also keeps its
// receiver ("Scanner#1"), shown by Detailed().
//
// Single-threaded, like the client it watches.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using CallList = std::vector<std::string>;

class CallLog {
public:
    void Record(std::string call, std::string receiver);
    void Clear() noexcept { entries_.clear(); }

    // Every entry, in order.
    CallList Entries() const;
    // Every entry with its receiver: "Scanner#1.Scan(ScanRequest#3)".
    CallList Detailed() const;
    // The entries without the FinalRelease ones.
    CallList WithoutReleases() const;
    // The entries that begin with `prefix` ("Scanner.", "TescaroService.Recognizer").
    CallList Matching(std::string_view prefix) const;

    // A position to come back to: Since(Mark()) is what was recorded after it.
    std::size_t Mark() const noexcept { return entries_.size(); }
    CallList Since(std::size_t mark) const;

    // How many entries equal `call` exactly.
    int Count(std::string_view call) const;
    // Whether `expected` occurs in this order, other entries allowed in between.
    bool ContainsInOrder(const CallList& expected) const;

    // The entries one a line, for failure messages.
    std::string Text() const;

private:
    struct Entry {
        std::string call;
        std::string receiver;
    };
    std::vector<Entry> entries_;
};
