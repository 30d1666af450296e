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
