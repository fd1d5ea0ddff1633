// The in-process server that the activation tests load through the registry: one class, FixtureWidget,
// that refuses aggregation, behind the exports DllGetClassObject and DllCanUnloadNow.
#pragma once

#include "com/com.h"

struct IFixtureWidget : IUnknown {
    static constexpr IID kIID = MakeGuid("3F0B8D2E-61A4-4C8B-9E57-0C2D4A6B8F13");
    // Which implementation answered: kServerOrigin for the server's widget.
    virtual HRESULT GetOrigin(LONG* origin) = 0;

protected:
    ~IFixtureWidget() = default;
};

inline constexpr CLSID CLSID_FixtureWidget = MakeGuid("8C41E6A0-2F97-4D3B-A1C5-7E90B2D4F618");
inline constexpr LONG kServerOrigin = 1;
