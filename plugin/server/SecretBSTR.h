// SecretBSTR: the owner of a BSTR that holds a secret (a password). Whenever it
// lets the text go (Empty, Attach of another text, its end) it overwrites every
// character with NUL before it frees the string, so that the secret does not
// stay behind in freed memory. It is not copyable: a copy would be a second
// clear text to wipe.
#pragma once

#include <utility>

#include "com/oleauto.h"

class SecretBSTR {
public:
    SecretBSTR() noexcept = default;
    ~SecretBSTR() { Empty(); }

    SecretBSTR(const SecretBSTR&) = delete;
    SecretBSTR& operator=(const SecretBSTR&) = delete;

    // The text, still owned by the holder (null when it holds none).
    operator BSTR() const noexcept { return m_str; }

    // Takes over text (which may be null); the text held before is wiped and freed.
    void Attach(BSTR text) noexcept
    {
        if (text == m_str) return;
        Empty();
        m_str = text;
    }

    // Wipes and frees the text held; nothing happens when there is none.
    void Empty() noexcept
    {
        BSTR text = std::exchange(m_str, nullptr);
        if (!text) return;
        volatile OLECHAR* characters = text;
        for (UINT i = 0, n = SysStringLen(text); i < n; ++i) characters[i] = 0;
        SysFreeString(text);
    }

private:
    BSTR m_str = nullptr;
};
