// The user's platform session, as far as the plug-in needs it so far: the
// session gives the user's information object, which gives the user's locale.
//
// These two interfaces and their ids are our own; the platform's object model
// (repository, info objects, security) is built later and extends them: its
// session and user information derive from ISSession and ISUserInfo (so the
// methods below keep positions 3 and up, and new methods are appended after
// them) or answer QueryInterface for these ids. Callers written against these
// two keep working either way.
#pragma once

#include "com/oleauto.h"

struct ISUserInfo;

struct ISSession : IUnknown {
    static constexpr IID kIID = MakeGuid("5C0F3A52-8E1D-4B7A-9F64-2D1B7E0C4A31");
    // The user's information object (a new reference for the caller); a
    // failure, or S_FALSE with null, when the session has none.
    virtual HRESULT get_UserInfo(ISUserInfo** userInfo) = 0;

protected:
    ~ISSession() = default;
};

struct ISUserInfo : IUnknown {
    static constexpr IID kIID = MakeGuid("5C0F3A53-8E1D-4B7A-9F64-2D1B7E0C4A31");
    // The user's locale id (a Windows LCID).
    virtual HRESULT get_Locale(LCID* locale) = 0;

protected:
    ~ISUserInfo() = default;
};

inline constexpr const IID& IID_ISSession = ISSession::kIID;
inline constexpr const IID& IID_ISUserInfo = ISUserInfo::kIID;
