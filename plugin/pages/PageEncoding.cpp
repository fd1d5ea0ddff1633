/*
 * Builds a quoted script string for an HTML attribute; HTML-encoding runs last because the browser
 * undoes that layer first, before the script decoding.
 */
#include "pages/PageEncoding.h"

#include "qorlib/SWebEncode.h"

namespace pages {

QorLib301::SWCharString ScriptInAttribute(const QorLib301::SWCharString& text)
{
    const QorLib301::SWCharString script = QorLib301::SWebEncode::JavaScriptEncode(text);
    QorLib301::SWCharString safe;
    for (const char16_t c : script.view()) {
        if (c == u'%')
            safe += u"\\x25";
        else
            safe += c;
    }
    return QorLib301::SWebEncode::HTMLEncode(safe);
}

}  // namespace pages
