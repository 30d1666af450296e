// The scanner service: scan settings and their values, finding scanners,
// scanning, the scan's result and status, and the scanning utility.

#include "tests/support/FakeObjects.h"

namespace fake_detail {
namespace {

class FakeScannerTool final : public Fake<IComScannerTool> {
public:
    explicit FakeScannerTool(State state) : Fake(std::move(state), "ScannerTool") {}
    HRESULT Run(IComToolSettings* settings) override { return Call("Run", Argument(settings)); }
};

class FakeScanMode final : public Fake<IComScanMode> {
public:
    explicit FakeScanMode(State state) : Fake(std::move(state), "ScanMode") {}
};

class FakeScanModes final : public Fake<IComScanModes> {
public:
    explicit FakeScanModes(State state) : Fake(std::move(state), "ScanModes") {}
    HRESULT get_First(IComScanMode** mode) override {
        return Object("First", mode, [&] { return Make<IComScanMode, FakeScanMode>(SharedState()); });
    }
};

class FakeImageKind final : public Fake<IComImageKind> {
public:
    explicit FakeImageKind(State state) : Fake(std::move(state), "ImageKind") {}
};

class FakeImageKinds final : public Fake<IComImageKinds> {
public:
    explicit FakeImageKinds(State state) : Fake(std::move(state), "ImageKinds") {}
    HRESULT get_First(IComImageKind** kind) override {
        return Object("First", kind, [&] { return Make<IComImageKind, FakeImageKind>(SharedState()); });
    }
};

// A status code; which name it carries depends on where it was handed out.
class FakeScanStatusCode final : public Fake<IComScanStatusCode> {
public:
    FakeScanStatusCode(State state, FakeText name) : Fake(std::move(state), "ScanStatusCode"), name_(std::move(name)) {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT get_Name(BSTR* name) override { return Text("Name", name, name_); }

private:
    const FakeText name_;
};

ComPtr<IComScanStatusCode> MakeScanStatusCode(const State& state, const FakeText& name) {
    ComPtr<IComScanStatusCode> made;
    made.Attach(new FakeScanStatusCode(state, name));
    return made;
}

class FakeScanStatusCodes final : public Fake<IComScanStatusCodes> {
public:
    explicit FakeScanStatusCodes(State state) : Fake(std::move(state), "ScanStatusCodes") {}
    HRESULT get_Success(IComScanStatusCode** code) override {
        return Object("Success", code, [&] { return MakeScanStatusCode(SharedState(), Script().successCode); });
    }
};

class FakeScanStatus final : public Fake<IComScanStatus> {
public:
    explicit FakeScanStatus(State state) : Fake(std::move(state), "ScanStatus") {}
    HRESULT get_Code(IComScanStatusCode** code) override {
        return Object("Code", code, [&] { return MakeScanStatusCode(SharedState(), Script().scanStatusCode); });
    }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_Message(BSTR* message) override { return Text("Message", message, Script().scanStatusMessage); }
};

class FakeScanResult final : public Fake<IComScanResult> {
public:
    explicit FakeScanResult(State state) : Fake(std::move(state), "ScanResult") {}
    HRESULT get_Image(IComImageKind* kind, IComImage** image) override {
        return Object(
            "Image", image, [&] { return MakeImage(SharedState()); }, Argument(kind));
    }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_Status(IComImageKind* kind, IComScanStatus** status) override {
        return Object(
            "Status", status, [&] { return Make<IComScanStatus, FakeScanStatus>(SharedState()); }, Argument(kind));
    }
};

class FakeScanRequest final : public Fake<IComScanRequest> {
public:
    explicit FakeScanRequest(State state) : Fake(std::move(state), "ScanRequest") {}
};

class FakeScanSettings final : public Fake<IComScanSettings> {
public:
    explicit FakeScanSettings(State state) : Fake(std::move(state), "ScanSettings") {}
    HRESULT get_Request(IComScanRequest** request) override {
        return Object("Request", request, [&] { return Make<IComScanRequest, FakeScanRequest>(SharedState()); });
    }
    HRESULT put_Resolution(std::int32_t dotsPerInch) override { return Put("Resolution", Argument(dotsPerInch)); }
    HRESULT put_ScanMode(IComScanMode* mode) override { return Put("ScanMode", Argument(mode)); }
    // The index of the kind among those added to these settings, from 0.
    HRESULT AddImageKind(IComImageKind* kind, std::int32_t* index) override {
        const HRESULT added = Value("AddImageKind", index, kindsAdded_, Argument(kind));
        if (SUCCEEDED(added)) ++kindsAdded_;
        return added;
    }

private:
    std::int32_t kindsAdded_ = 0;
};

class FakeScanner final : public Fake<IComScanner> {
public:
    explicit FakeScanner(State state) : Fake(std::move(state), "Scanner") {}
    HRESULT Scan(IComScanRequest* request, IComScanResult** result) override {
        return Object(
            "Scan", result, [&] { return Make<IComScanResult, FakeScanResult>(SharedState()); }, Argument(request));
    }
};

class FakeScannerCollection final : public Fake<IComScannerCollection> {
public:
    explicit FakeScannerCollection(State state) : Fake(std::move(state), "ScannerCollection") {}
    HRESULT get_Count(std::int32_t* count) override { return Value("Count", count, Script().scannerCount); }
    HRESULT get_Item(std::int32_t index, IComScanner** scanner) override {
        return Object(
            "Item", scanner,
            [&] {
                if (index < 0 || index >= Script().scannerCount) return ComPtr<IComScanner>();
                return Make<IComScanner, FakeScanner>(SharedState());
            },
            Argument(index));
    }
};

class FakeScannerService final : public Fake<IComScannerService> {
public:
    explicit FakeScannerService(State state) : Fake(std::move(state), "ScannerService", true) {}
    HRESULT CreateScanSettings(IComRecognitionSettings* settings, IComScanSettings** scanSettings) override {
        return Object(
            "CreateScanSettings", scanSettings, [&] { return Make<IComScanSettings, FakeScanSettings>(SharedState()); },
            Argument(settings));
    }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT Reserved9() override { return Reserved("Reserved9"); }
    HRESULT get_ScannerTool(IComScannerTool** tool) override {
        return Object("ScannerTool", tool, [&] { return Make<IComScannerTool, FakeScannerTool>(SharedState()); });
    }
    HRESULT Reserved11() override { return Reserved("Reserved11"); }
    HRESULT get_ScanModes(IComScanModes** modes) override {
        return Object("ScanModes", modes, [&] { return Make<IComScanModes, FakeScanModes>(SharedState()); });
    }
    HRESULT Reserved13() override { return Reserved("Reserved13"); }
    HRESULT get_ImageKinds(IComImageKinds** kinds) override {
        return Object("ImageKinds", kinds, [&] { return Make<IComImageKinds, FakeImageKinds>(SharedState()); });
    }
    HRESULT get_ScanStatusCodes(IComScanStatusCodes** codes) override {
        return Object("ScanStatusCodes", codes,
                      [&] { return Make<IComScanStatusCodes, FakeScanStatusCodes>(SharedState()); });
    }
    HRESULT FindScanners(IComRecognitionSettings* settings, std::int32_t scannerKinds,
                         IComScannerCollection** scanners) override {
        return Object(
            "FindScanners", scanners, [&] { return Make<IComScannerCollection, FakeScannerCollection>(SharedState()); },
            Argument(settings) + ", " + Argument(scannerKinds));
    }
};

}  // namespace

ComPtr<IComScannerService> MakeScannerService(const State& state) {
    return Make<IComScannerService, FakeScannerService>(state);
}

}  // namespace fake_detail
