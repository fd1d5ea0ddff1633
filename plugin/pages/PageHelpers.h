// Helpers that several admin pages share: rights of an object, the client's
// code set, script encoding safe inside script blocks, the provider test of a
// data-source connection and the URL of a kind's icon. The CBasicPage members
// of this group (favourites folder, kind icons, session rights) are declared
// with the class in pages/BasicPage.h.
#pragma once

#include "com/oleauto.h"
#include "olapclient/connection.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"

// Whether the current user holds the right on the object and, with
// requireOwner, also owns it (SI_OWNERID is the user's id). A right or an owner
// that cannot be asked counts as not held; no object: false.
bool HasObjectRight(ISInfoObject* object, LONG right, bool requireOwner);

// The code set of the client's code page, for URLEncodeBytewise: 65001 gives
// 1, 1252 gives 2, 932 gives 3, anything else 0 (an unknown code page other
// than -1 is asserted). No request, or no ClientDataEx: 0.
int CheckClientCodePage(IUnknown* request);

// SWebEncode::JavaScriptEncode, then a backslash before every '/', '<' and '>'
// that is left, so that the text cannot end a script block.
QorLib301::SWCharString SafeJavaScriptEncode(const QorLib301::SWCharString& text);

// Whether the connection's provider name is exactly provider; false for no
// connection or an unreadable name.
bool IsConnectionProvider(IConnectionUriHelper* connection, BSTR provider);

// url := {script}{dir}admin.zpg?server=&service=ZRDAdmin&page=report&cmd=getgif&obtype={progID, URL-encoded}
// when the web session holds the kind's icon; the empty text (and true) when
// it does not. False, url untouched, when the request cannot give its URL parts.
bool BuildCachedGIFURL(IUnknown* request, BSTR progID, QorLib301::SWCharString& url,
                       QorLib301::SWCharString& failedVariable);
