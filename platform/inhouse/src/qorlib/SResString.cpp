/*
 * Expands a template in which the marker followed by a number names a value by its position,
 * counting from 1, in the order values were given to operator<<. The values are only substituted
 * when getString runs.
 */
#include "qorlib/SResString.h"

#include "qorlib/SResManager.h"

namespace QorLib301 {
namespace {

bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

}  // namespace

SResString::SResString(const SWCharString& text, OLECHAR marker) : m_template(text), m_marker(marker) {}

SResString::SResString(const OLECHAR* text, OLECHAR marker) : m_template(text), m_marker(marker) {}

SResString::SResString(UINT stringId, OLECHAR marker) : m_template(SResManager::LoadStringW(stringId, 0)), m_marker(marker)
{
}

SResString& SResString::operator<<(const SWCharString& value)
{
    m_values.push_back(value);
    return *this;
}

SResString& SResString::operator<<(const OLECHAR* value) { return *this << SWCharString(value); }

SWCharString SResString::getString() const
{
    const std::u16string_view in = m_template.view();
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const OLECHAR c = in[i];
        // Only the marker followed by a digit from 1 to 9 starts a placeholder. A trailing marker,
        // or a marker before 0, is copied as plain text.
        if (c != m_marker || i + 1 >= in.size() || in[i + 1] < u'1' || in[i + 1] > u'9') {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < in.size() && IsDigit(in[end])) ++end;
        // A number with more digits than any count of values stays as it stands.
        std::size_t number = 0;
        const std::size_t digits = end - i - 1;
        // Digits are read greedily. With marker '%' and two values, "%12" is read as 12, which is
        // out of range, so it is kept as "%12" rather than value 1 followed by "2". The nine-digit
        // cap keeps number from overflowing.
        if (digits <= 9) {
            for (std::size_t k = i + 1; k < end; ++k) number = number * 10 + static_cast<std::size_t>(in[k] - u'0');
        }
        if (number >= 1 && number <= m_values.size())
            out.append(m_values[number - 1].view());
        else
            out.append(in.substr(i, end - i));
        i = end;
    }
    return SWCharString(std::move(out));
}

}  // namespace QorLib301
