// The time zones a user may have: strings of the in-house library, one zone a string.
#include "qorlib/SResManager.h"
#include "repository/objects.h"

namespace reportserver {

std::optional<LONG> TimeZoneStringId(std::u16string_view zone)
{
    if (zone.empty()) return std::nullopt;
    for (LONG id = kFirstTimeZoneString; id <= kLastTimeZoneString; ++id)
        if (QorLib301::SResManager::LoadStringW(static_cast<UINT>(id), 0).view() == zone) return id;
    return std::nullopt;
}

}  // namespace reportserver
