#pragma once
// Members of the service beyond the interfaces the sample declares, reached by
// QueryInterface on the object named. The sample's declarations keep slot 7 of
// IComJsonFormats and IComJsonOptions as placeholders, so their first values
// (the compact format, the fields-only content) are offered here instead.
// Used by the service's own command-line tool and tests.

#include "contract/ObjectModel.h"

// Answered by the object IComJsonSerializer::get_Formats returns.
struct IComJsonFormatsFirst : IUnknown {
    static constexpr IID Iid = MakeGuid("{95E91F95-C0A7-4B75-9175-709AE9F02A20}");
    // The compact format: no blanks or line breaks between the tokens.
    virtual HRESULT get_First(IComJsonFormat** format) = 0;

protected:
    ~IComJsonFormatsFirst() = default;
};

// Answered by the object IComJsonSerializer::get_Options returns.
struct IComJsonOptionsFirst : IUnknown {
    static constexpr IID Iid = MakeGuid("{EEECC181-EDC7-4F3E-9B22-4C0DDA2D1A5F}");
    // Only the document kind and the fields.
    virtual HRESULT get_First(IComJsonOption** option) = 0;

protected:
    ~IComJsonOptionsFirst() = default;
};

// Answered by the object IComJsonSerializer::get_Options returns, beside
// IComJsonOptionsFirst.
struct IComJsonOptionsMachine : IUnknown {
    static constexpr IID Iid = MakeGuid("{6C7B0F3E-2D4A-4E8B-9A51-3F0C2E7D9B14}");
    // Everything that the second option gives, plus values meant for
    // programs beside the display ones: each field's "machine_value" (dates
    // in ISO 8601, sex as the ICAO code M, F or X) and the status's "code".
    // The second option's output stays as it is.
    virtual HRESULT get_WithMachineValues(IComJsonOption** option) = 0;

protected:
    ~IComJsonOptionsMachine() = default;
};

// Answered by the image objects IComImageLoader::LoadFromFile returns: the
// pages of a file of several pages (TIFF, PDF) one by one.
struct IComImagePages : IUnknown {
    static constexpr IID Iid = MakeGuid("{B3E1A7C2-58D4-4F6A-8E2B-1C9D7A4F6E30}");
    // The pages decoded (1 for a single-page image; at most the loader's page limit).
    virtual HRESULT get_PageCount(std::int32_t* count) = 0;
    // The pages the file holds, which may exceed PageCount.
    virtual HRESULT get_PagesInFile(std::int32_t* count) = 0;
    // Page `index` (counted from 0) as an image of one page; E_INVALIDARG out of range.
    virtual HRESULT get_Page(std::int32_t index, IComImage** page) = 0;

protected:
    ~IComImagePages() = default;
};

// Answered by the object IComTescaroService::get_Recognizer returns.
struct IComZoneTextRecognizer : IUnknown {
    static constexpr IID Iid = MakeGuid("{4F2D9C81-7A3E-4B6C-B5D0-8E1F2A6C3D97}");
    // Decodes and checks the zone given as text (its lines separated by line
    // breaks; blank lines and surrounding blanks ignored, lower case taken as
    // upper) as if it had been read from a page: a result like Recognize's,
    // with no image and no zone geometry. Nothing is repaired.
    virtual HRESULT RecognizeZoneText(BSTR lines, IComRecognitionSettings* settings,
                                      IComRecognitionResult** result) = 0;

protected:
    ~IComZoneTextRecognizer() = default;
};

// Answered by the result objects IComRecognizer::Recognize returns.
struct IComRecognitionZoneImage : IUnknown {
    static constexpr IID Iid = MakeGuid("{9A6E3B5D-C1F7-4D28-A0B4-7E5C2F8D1A63}");
    // Writes the zone's part of the page it was read on, with a margin, as a
    // PNG file of the given name, which must not exist yet (a new file, never
    // through a link): S_FALSE and no file when the result has no zone,
    // HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when the name is taken.
    virtual HRESULT SaveZoneImage(BSTR path) = 0;

protected:
    ~IComRecognitionZoneImage() = default;
};
