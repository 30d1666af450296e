#pragma once
// The Tescaro SDK's object model: every interface the sample uses, each member
// in its slot. Slots 0-6 are IDispatch's; own members start at slot 7. Slots
// the sample does not use are kept as ReservedN members so that the layout
// matches the server's; calling one is not meant (a server answers E_NOTIMPL).
//
// Conventions of every member: a status as result; an object or string comes
// back through the last argument, an out slot that the caller has emptied and
// then owns (Release, SysFreeString); arguments are lent. Properties are
// get_Name / put_Name, operations are verbs. Strings are BSTR (null = empty),
// counts and indices 32-bit signed, time and memory figures 64-bit signed.
//
// Both the client binding and the stand-in service include this header.

#include "platform/com/Unknown.h"
#include "platform/com/WideString.h"

#include <cstdint>

// The service's class.
inline constexpr CLSID CLASS_ComTescaroService = MakeGuid("{B11EA9F5-C892-4B37-AD6A-FCDDF769D585}");

struct IComImage;
struct IComRecognitionSettings;
struct IComPreset;
struct IComFullData;
struct IComJsonFormat;
struct IComJsonOption;
struct IComToolSettings;
struct IComScanMode;
struct IComImageKind;
struct IComScanRequest;
struct IComImageLoader;
struct IComRecognizedField;
struct IComRecognizedFieldCollection;
struct IComRecognizedData;
struct IComRecognitionStatus;
struct IComWarningCode;
struct IComRecognitionWarning;
struct IComRecognitionWarningCollection;
struct IComRecognitionDiagnostics;
struct IComRecognitionResult;
struct IComRecognizer;
struct IComToolSettingsSource;
struct IComSettingsFactory;
struct IComPresetGroup;
struct IComPresetCatalog;
struct IComJsonFormats;
struct IComJsonOptions;
struct IComJsonSerializer;
struct IComScannerTool;
struct IComScanModes;
struct IComImageKinds;
struct IComScanStatusCode;
struct IComScanStatusCodes;
struct IComScanStatus;
struct IComScanResult;
struct IComScanSettings;
struct IComScanner;
struct IComScannerCollection;
struct IComScannerService;
struct IComTescaroService;

// A decoded image.
struct IComImage : IDispatch {
    static constexpr IID Iid = MakeGuid("{E28E049B-FD6B-4C2F-A42D-82B82A9FC0F8}");

protected:
    ~IComImage() = default;
};

// What a recognition is to look for, made from a preset.
struct IComRecognitionSettings : IDispatch {
    static constexpr IID Iid = MakeGuid("{A0D1D78A-6660-44E7-91C8-C2F37615490A}");

protected:
    ~IComRecognitionSettings() = default;
};

// One entry of the preset catalogue.
struct IComPreset : IDispatch {
    static constexpr IID Iid = MakeGuid("{EDC714BE-70D8-4CD1-B8CC-9E493CB35D50}");

protected:
    ~IComPreset() = default;
};

// The complete result, only passed on to the serializer.
struct IComFullData : IDispatch {
    static constexpr IID Iid = MakeGuid("{8364A6B9-4E0D-4E9C-A2BC-063F6B1F51C6}");

protected:
    ~IComFullData() = default;
};

// One JSON format (a value of IComJsonFormats).
struct IComJsonFormat : IDispatch {
    static constexpr IID Iid = MakeGuid("{50827F35-9BA2-4447-83DF-3ED0AA7A9B44}");

protected:
    ~IComJsonFormat() = default;
};

// One set of JSON options (a value of IComJsonOptions).
struct IComJsonOption : IDispatch {
    static constexpr IID Iid = MakeGuid("{4F351F37-7647-49B3-91BE-0469EBE41E42}");

protected:
    ~IComJsonOption() = default;
};

// What the scanning utility runs with.
struct IComToolSettings : IDispatch {
    static constexpr IID Iid = MakeGuid("{9D4AD8BA-5EF9-4429-8FBC-85F69E265164}");

protected:
    ~IComToolSettings() = default;
};

// One scan mode (a value of IComScanModes).
struct IComScanMode : IDispatch {
    static constexpr IID Iid = MakeGuid("{D22AA4A7-321F-425C-B71F-4EA00F2406B2}");

protected:
    ~IComScanMode() = default;
};

// One kind of image a scan can give (a value of IComImageKinds).
struct IComImageKind : IDispatch {
    static constexpr IID Iid = MakeGuid("{220395BD-9878-4282-ABA9-9A4121B93227}");

protected:
    ~IComImageKind() = default;
};

// A complete request for one scan.
struct IComScanRequest : IDispatch {
    static constexpr IID Iid = MakeGuid("{B1DF8912-ECA6-46F4-845B-0AF8172D6656}");

protected:
    ~IComScanRequest() = default;
};

struct IComImageLoader : IDispatch {
    static constexpr IID Iid = MakeGuid("{F188CB99-DAF6-4A03-9092-899615D3D78A}");
    virtual HRESULT LoadFromFile(BSTR path, IComImage** image) = 0;  // 7

protected:
    ~IComImageLoader() = default;
};

struct IComRecognizedField : IDispatch {
    static constexpr IID Iid = MakeGuid("{D52E6C45-0EAD-4BF6-BED4-C14F28C82F52}");
    virtual HRESULT get_Name(BSTR* name) = 0;  // 7
    virtual HRESULT get_Value(BSTR* value) = 0;  // 8

protected:
    ~IComRecognizedField() = default;
};

struct IComRecognizedFieldCollection : IDispatch {
    static constexpr IID Iid = MakeGuid("{8DC6A102-C1DA-4875-8AA1-746098311F4E}");
    virtual HRESULT get_Count(std::int32_t* count) = 0;  // 7
    virtual HRESULT get_Item(std::int32_t index, IComRecognizedField** field) = 0;  // 8

protected:
    ~IComRecognizedFieldCollection() = default;
};

struct IComRecognizedData : IDispatch {
    static constexpr IID Iid = MakeGuid("{F8FA7858-E4EC-462C-990E-763A9BA357A5}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_Fields(IComRecognizedFieldCollection** fields) = 0;  // 9

protected:
    ~IComRecognizedData() = default;
};

struct IComRecognitionStatus : IDispatch {
    static constexpr IID Iid = MakeGuid("{EE8E5B99-3396-4958-B5CF-7947ED7B9E79}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0;  // 10
    virtual HRESULT get_Name(BSTR* name) = 0;  // 11

protected:
    ~IComRecognitionStatus() = default;
};

struct IComWarningCode : IDispatch {
    static constexpr IID Iid = MakeGuid("{69A98401-9B93-4584-A40C-0F52BB877AFC}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_Name(BSTR* name) = 0;  // 9

protected:
    ~IComWarningCode() = default;
};

struct IComRecognitionWarning : IDispatch {
    static constexpr IID Iid = MakeGuid("{D768AE04-8CB0-4070-971A-75558BB72B74}");
    virtual HRESULT get_Code(IComWarningCode** code) = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_Message(BSTR* message) = 0;  // 9

protected:
    ~IComRecognitionWarning() = default;
};

struct IComRecognitionWarningCollection : IDispatch {
    static constexpr IID Iid = MakeGuid("{51BC4202-17FA-4035-8D7A-3446DF6B0AD9}");
    virtual HRESULT get_Count(std::int32_t* count) = 0;  // 7
    virtual HRESULT get_Item(std::int32_t index, IComRecognitionWarning** warning) = 0;  // 8

protected:
    ~IComRecognitionWarningCollection() = default;
};

struct IComRecognitionDiagnostics : IDispatch {
    static constexpr IID Iid = MakeGuid("{0F69F604-9872-46D9-A717-A525D259F1E9}");
    virtual HRESULT get_Status(IComRecognitionStatus** status) = 0;  // 7
    virtual HRESULT get_Message(BSTR* message) = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT get_AllocatedMemory(std::int64_t* bytes) = 0;  // 10
    virtual HRESULT get_ElapsedTime(std::int64_t* milliseconds) = 0;  // 11
    virtual HRESULT get_Warnings(IComRecognitionWarningCollection** warnings) = 0;  // 12

protected:
    ~IComRecognitionDiagnostics() = default;
};

struct IComRecognitionResult : IDispatch {
    static constexpr IID Iid = MakeGuid("{212EEC74-1A34-44C8-9FE3-9382EEDAFB92}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0;  // 10
    virtual HRESULT Reserved11() = 0;  // 11
    virtual HRESULT Reserved12() = 0;  // 12
    virtual HRESULT get_Diagnostics(IComRecognitionDiagnostics** diagnostics) = 0;  // 13
    virtual HRESULT get_Data(IComRecognizedData** data) = 0;  // 14
    virtual HRESULT get_FullData(IComFullData** fullData) = 0;  // 15

protected:
    ~IComRecognitionResult() = default;
};

struct IComRecognizer : IDispatch {
    static constexpr IID Iid = MakeGuid("{3CCC1D39-91FB-4C0A-AFA6-32FCDFACCCE1}");
    virtual HRESULT Recognize(IComImage* image, IComRecognitionSettings* settings,
                              IComRecognitionResult** result) = 0;  // 7

protected:
    ~IComRecognizer() = default;
};

struct IComToolSettingsSource : IDispatch {
    static constexpr IID Iid = MakeGuid("{985DCCF4-AAF0-49DA-9318-80F77CEB3503}");
    virtual HRESULT get_Settings(IComToolSettings** settings) = 0;  // 7

protected:
    ~IComToolSettingsSource() = default;
};

struct IComSettingsFactory : IDispatch {
    static constexpr IID Iid = MakeGuid("{E1505129-261F-46CC-BB85-61B3E7DEBDE2}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT CreateRecognitionSettings(IComPreset* preset, IComRecognitionSettings** settings) = 0;  // 8
    virtual HRESULT get_ToolSettingsSource(IComToolSettingsSource** source) = 0;  // 9

protected:
    ~IComSettingsFactory() = default;
};

struct IComPresetGroup : IDispatch {
    static constexpr IID Iid = MakeGuid("{2597D091-697A-4633-9586-407F326CB189}");
    virtual HRESULT get_Preset(IComPreset** preset) = 0;  // 7

protected:
    ~IComPresetGroup() = default;
};

struct IComPresetCatalog : IDispatch {
    static constexpr IID Iid = MakeGuid("{0EDBD9F0-242E-406C-BCCD-E7C602D6A2CF}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT get_Group(IComPresetGroup** group) = 0;  // 8

protected:
    ~IComPresetCatalog() = default;
};

struct IComJsonFormats : IDispatch {
    static constexpr IID Iid = MakeGuid("{BE709987-0BAD-41E1-A012-371B7AF2F959}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT get_Second(IComJsonFormat** format) = 0;  // 8

protected:
    ~IComJsonFormats() = default;
};

struct IComJsonOptions : IDispatch {
    static constexpr IID Iid = MakeGuid("{144B16E8-A5A9-4EC7-937B-9A817A19D32D}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT get_Second(IComJsonOption** option) = 0;  // 8

protected:
    ~IComJsonOptions() = default;
};

struct IComJsonSerializer : IDispatch {
    static constexpr IID Iid = MakeGuid("{5616E923-CFCC-4B44-89C7-1339F7D491F2}");
    virtual HRESULT get_Formats(IComJsonFormats** formats) = 0;  // 7
    virtual HRESULT get_Options(IComJsonOptions** options) = 0;  // 8
    virtual HRESULT Serialize(IComFullData* fullData, IComJsonFormat* format, IComJsonOption* option,
                              BSTR* json) = 0;  // 9

protected:
    ~IComJsonSerializer() = default;
};

struct IComScannerTool : IDispatch {
    static constexpr IID Iid = MakeGuid("{5D9CF802-9A49-4307-AFFE-131F1BA5CE1B}");
    virtual HRESULT Run(IComToolSettings* settings) = 0;  // 7

protected:
    ~IComScannerTool() = default;
};

struct IComScanModes : IDispatch {
    static constexpr IID Iid = MakeGuid("{707D8478-6706-4213-A1B5-FE24C2B11BDD}");
    virtual HRESULT get_First(IComScanMode** mode) = 0;  // 7

protected:
    ~IComScanModes() = default;
};

struct IComImageKinds : IDispatch {
    static constexpr IID Iid = MakeGuid("{D159E27F-7380-4D56-9B29-9303E241440A}");
    virtual HRESULT get_First(IComImageKind** kind) = 0;  // 7

protected:
    ~IComImageKinds() = default;
};

struct IComScanStatusCode : IDispatch {
    static constexpr IID Iid = MakeGuid("{874C0EF3-0EDF-4434-9E47-E4CF14CE6C9E}");
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT get_Name(BSTR* name) = 0;  // 8

protected:
    ~IComScanStatusCode() = default;
};

struct IComScanStatusCodes : IDispatch {
    static constexpr IID Iid = MakeGuid("{5EFBA463-B43F-4EF4-B6B9-E98BCE387E4E}");
    virtual HRESULT get_Success(IComScanStatusCode** code) = 0;  // 7

protected:
    ~IComScanStatusCodes() = default;
};

struct IComScanStatus : IDispatch {
    static constexpr IID Iid = MakeGuid("{50CF0A4A-C9ED-4C3F-99C5-7863E1961884}");
    virtual HRESULT get_Code(IComScanStatusCode** code) = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_Message(BSTR* message) = 0;  // 9

protected:
    ~IComScanStatus() = default;
};

struct IComScanResult : IDispatch {
    static constexpr IID Iid = MakeGuid("{ED3FA015-66FF-4200-A204-E412A13750DC}");
    virtual HRESULT get_Image(IComImageKind* kind, IComImage** image) = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_Status(IComImageKind* kind, IComScanStatus** status) = 0;  // 9

protected:
    ~IComScanResult() = default;
};

struct IComScanSettings : IDispatch {
    static constexpr IID Iid = MakeGuid("{30FC8706-1D3B-4A1C-AA2C-08BE5B415304}");
    virtual HRESULT get_Request(IComScanRequest** request) = 0;  // 7
    virtual HRESULT put_Resolution(std::int32_t dotsPerInch) = 0;  // 8
    virtual HRESULT put_ScanMode(IComScanMode* mode) = 0;  // 9
    virtual HRESULT AddImageKind(IComImageKind* kind, std::int32_t* index) = 0;  // 10

protected:
    ~IComScanSettings() = default;
};

struct IComScanner : IDispatch {
    static constexpr IID Iid = MakeGuid("{7EDA5D9F-9B60-4E77-92A5-0CB39B6A88E4}");
    virtual HRESULT Scan(IComScanRequest* request, IComScanResult** result) = 0;  // 7

protected:
    ~IComScanner() = default;
};

struct IComScannerCollection : IDispatch {
    static constexpr IID Iid = MakeGuid("{F6D022B3-B364-4CE7-B9A0-DC7D89056D28}");
    virtual HRESULT get_Count(std::int32_t* count) = 0;  // 7
    virtual HRESULT get_Item(std::int32_t index, IComScanner** scanner) = 0;  // 8

protected:
    ~IComScannerCollection() = default;
};

struct IComScannerService : IDispatch {
    static constexpr IID Iid = MakeGuid("{C8AE6E6F-B505-433C-A95A-BE1F5176263B}");
    virtual HRESULT CreateScanSettings(IComRecognitionSettings* settings, IComScanSettings** scanSettings) = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT get_ScannerTool(IComScannerTool** tool) = 0;  // 10
    virtual HRESULT Reserved11() = 0;  // 11
    virtual HRESULT get_ScanModes(IComScanModes** modes) = 0;  // 12
    virtual HRESULT Reserved13() = 0;  // 13
    virtual HRESULT get_ImageKinds(IComImageKinds** kinds) = 0;  // 14
    virtual HRESULT get_ScanStatusCodes(IComScanStatusCodes** codes) = 0;  // 15
    virtual HRESULT FindScanners(IComRecognitionSettings* settings, std::int32_t scannerKinds,
                                 IComScannerCollection** scanners) = 0;  // 16

protected:
    ~IComScannerService() = default;
};

// The service's root object, the default interface of its class.
struct IComTescaroService : IDispatch {
    static constexpr IID Iid = MakeGuid("{25842DA5-B853-445A-9587-081C4F5ED8F1}");
    virtual HRESULT Initialize() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT get_ScannerService(IComScannerService** service) = 0;  // 9
    virtual HRESULT get_ImageLoader(IComImageLoader** loader) = 0;  // 10
    virtual HRESULT get_Recognizer(IComRecognizer** recognizer) = 0;  // 11
    virtual HRESULT Reserved12() = 0;  // 12
    virtual HRESULT Reserved13() = 0;  // 13
    virtual HRESULT get_SettingsFactory(IComSettingsFactory** factory) = 0;  // 14
    virtual HRESULT Reserved15() = 0;  // 15
    virtual HRESULT Reserved16() = 0;  // 16
    virtual HRESULT get_PresetCatalog(IComPresetCatalog** catalog) = 0;  // 17
    virtual HRESULT Reserved18() = 0;  // 18
    virtual HRESULT Reserved19() = 0;  // 19
    virtual HRESULT Reserved20() = 0;  // 20
    virtual HRESULT Reserved21() = 0;  // 21
    virtual HRESULT Reserved22() = 0;  // 22
    virtual HRESULT get_JsonSerializer(IComJsonSerializer** serializer) = 0;  // 23
    virtual HRESULT Shutdown() = 0;  // 24

protected:
    ~IComTescaroService() = default;
};
