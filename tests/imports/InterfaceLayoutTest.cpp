// The SDK's members sit in the slots the server has them in, and the
// identities are the service's.

#include "Imports/Tescaro_Library_ComSdk_TLB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The slot of a virtual member. With the Itanium C++ ABI a pointer to a
// virtual member function holds 1 + the member's byte offset in the vtable.
template <class Member>
int SlotOf(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t), "Itanium ABI member pointer");
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    if (words[0] % sizeof(void*) != 1) return -1;  // not a virtual member
    return static_cast<int>((words[0] - 1) / sizeof(void*));
}

struct SlotCase {
    std::string member;
    int slot;
    int expected;
};

#define SLOT(Interface, member, expected) \
    SlotCase { #Interface "::" #member, SlotOf(&Interface::member), expected }

const std::vector<SlotCase> kSlotCases = {
    SLOT(IUnknown, QueryInterface, 0),
    SLOT(IUnknown, Release, 2),
    SLOT(IDispatch, GetTypeInfoCount, 3),
    SLOT(IDispatch, Invoke, 6),
    SLOT(IComTescaroService, Initialize, 7),
    SLOT(IComTescaroService, get_ScannerService, 9),
    SLOT(IComTescaroService, get_ImageLoader, 10),
    SLOT(IComTescaroService, get_Recognizer, 11),
    SLOT(IComTescaroService, get_SettingsFactory, 14),
    SLOT(IComTescaroService, get_PresetCatalog, 17),
    SLOT(IComTescaroService, get_JsonSerializer, 23),
    SLOT(IComTescaroService, Shutdown, 24),
    SLOT(IComImageLoader, LoadFromFile, 7),
    SLOT(IComRecognizer, Recognize, 7),
    SLOT(IComRecognitionResult, get_Diagnostics, 13),
    SLOT(IComRecognitionResult, get_Data, 14),
    SLOT(IComRecognitionResult, get_FullData, 15),
    SLOT(IComRecognizedData, get_Fields, 9),
    SLOT(IComRecognizedFieldCollection, get_Count, 7),
    SLOT(IComRecognizedFieldCollection, get_Item, 8),
    SLOT(IComRecognizedField, get_Name, 7),
    SLOT(IComRecognizedField, get_Value, 8),
    SLOT(IComRecognitionDiagnostics, get_Status, 7),
    SLOT(IComRecognitionDiagnostics, get_Message, 8),
    SLOT(IComRecognitionDiagnostics, get_AllocatedMemory, 10),
    SLOT(IComRecognitionDiagnostics, get_ElapsedTime, 11),
    SLOT(IComRecognitionDiagnostics, get_Warnings, 12),
    SLOT(IComRecognitionStatus, get_Name, 11),
    SLOT(IComRecognitionWarningCollection, get_Count, 7),
    SLOT(IComRecognitionWarningCollection, get_Item, 8),
    SLOT(IComRecognitionWarning, get_Code, 7),
    SLOT(IComRecognitionWarning, get_Message, 9),
    SLOT(IComWarningCode, get_Name, 9),
    SLOT(IComSettingsFactory, CreateRecognitionSettings, 8),
    SLOT(IComSettingsFactory, get_ToolSettingsSource, 9),
    SLOT(IComToolSettingsSource, get_Settings, 7),
    SLOT(IComPresetCatalog, get_Group, 8),
    SLOT(IComPresetGroup, get_Preset, 7),
    SLOT(IComJsonSerializer, get_Formats, 7),
    SLOT(IComJsonSerializer, get_Options, 8),
    SLOT(IComJsonSerializer, Serialize, 9),
    SLOT(IComJsonFormats, get_Second, 8),
    SLOT(IComJsonOptions, get_Second, 8),
    SLOT(IComScannerService, CreateScanSettings, 7),
    SLOT(IComScannerService, get_ScannerTool, 10),
    SLOT(IComScannerService, get_ScanModes, 12),
    SLOT(IComScannerService, get_ImageKinds, 14),
    SLOT(IComScannerService, get_ScanStatusCodes, 15),
    SLOT(IComScannerService, FindScanners, 16),
    SLOT(IComScannerTool, Run, 7),
    SLOT(IComScanModes, get_First, 7),
    SLOT(IComImageKinds, get_First, 7),
    SLOT(IComScanStatusCodes, get_Success, 7),
    SLOT(IComScanStatusCode, get_Name, 8),
    SLOT(IComScannerCollection, get_Count, 7),
    SLOT(IComScannerCollection, get_Item, 8),
    SLOT(IComScanner, Scan, 7),
    SLOT(IComScanSettings, get_Request, 7),
    SLOT(IComScanSettings, put_Resolution, 8),
    SLOT(IComScanSettings, put_ScanMode, 9),
    SLOT(IComScanSettings, AddImageKind, 10),
    SLOT(IComScanResult, get_Image, 7),
    SLOT(IComScanResult, get_Status, 9),
    SLOT(IComScanStatus, get_Code, 7),
    SLOT(IComScanStatus, get_Message, 9),
};

#undef SLOT

TEST(InterfaceLayout, MembersSitInTheServersSlots) {
    for (const auto& c : kSlotCases) EXPECT_EQ(c.slot, c.expected) << c.member;
}

TEST(InterfaceLayout, IdentitiesAreTheServicesAndTheComponentsData) {
    EXPECT_EQ(FormatGuid(CLASS_ComTescaroService), "{B11EA9F5-C892-4B37-AD6A-FCDDF769D585}");
    EXPECT_EQ(FormatGuid(IComTescaroService::Iid), "{25842DA5-B853-445A-9587-081C4F5ED8F1}");
    EXPECT_EQ(FormatGuid(IComRecognitionWarningCollection::Iid), "{51BC4202-17FA-4035-8D7A-3446DF6B0AD9}");
    EXPECT_EQ(ComTescaroServiceServerData.ClassID, CLASS_ComTescaroService);
    EXPECT_EQ(ComTescaroServiceServerData.IntfIID, IComTescaroService::Iid);
    EXPECT_EQ(ComTescaroServiceServerData.EventIID, GUID_NULL);
}

TEST(InterfaceLayout, EveryInterfaceHasItsOwnId) {
    // A shared id would let QueryInterface hand out the wrong interface.
    const std::vector<IID> ids = {IUnknown::Iid,
                                  IDispatch::Iid,
                                  IComImage::Iid,
                                  IComRecognitionSettings::Iid,
                                  IComPreset::Iid,
                                  IComFullData::Iid,
                                  IComJsonFormat::Iid,
                                  IComJsonOption::Iid,
                                  IComToolSettings::Iid,
                                  IComScanMode::Iid,
                                  IComImageKind::Iid,
                                  IComScanRequest::Iid,
                                  IComImageLoader::Iid,
                                  IComRecognizedField::Iid,
                                  IComRecognizedFieldCollection::Iid,
                                  IComRecognizedData::Iid,
                                  IComRecognitionStatus::Iid,
                                  IComWarningCode::Iid,
                                  IComRecognitionWarning::Iid,
                                  IComRecognitionWarningCollection::Iid,
                                  IComRecognitionDiagnostics::Iid,
                                  IComRecognitionResult::Iid,
                                  IComRecognizer::Iid,
                                  IComToolSettingsSource::Iid,
                                  IComSettingsFactory::Iid,
                                  IComPresetGroup::Iid,
                                  IComPresetCatalog::Iid,
                                  IComJsonFormats::Iid,
                                  IComJsonOptions::Iid,
                                  IComJsonSerializer::Iid,
                                  IComScannerTool::Iid,
                                  IComScanModes::Iid,
                                  IComImageKinds::Iid,
                                  IComScanStatusCode::Iid,
                                  IComScanStatusCodes::Iid,
                                  IComScanStatus::Iid,
                                  IComScanResult::Iid,
                                  IComScanSettings::Iid,
                                  IComScanner::Iid,
                                  IComScannerCollection::Iid,
                                  IComScannerService::Iid,
                                  IComTescaroService::Iid,
                                  CLASS_ComTescaroService};
    std::set<std::string> distinct;
    for (const auto& id : ids) EXPECT_TRUE(distinct.insert(FormatGuid(id)).second) << FormatGuid(id);
}

}  // namespace
