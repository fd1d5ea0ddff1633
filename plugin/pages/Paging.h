// Helpers of the keyset paging of admin listings (the paging members of
// CBasicPage are declared with the class in pages/BasicPage.h).
#pragma once

#include "com/oleauto.h"
#include "qorlib/STimeZone.h"
#include "qorlib/SWCharString.h"

// Pages of an index window: an index query fetches the objects of this many pages.
inline constexpr int kIndexWindowPages = 15;

// The DATE, a wall-clock time of the zone, as "yyyy-MM-dd HH:mm:ss.SSS" in UTC;
// empty for no date or one outside the years 100 to 9999.
QorLib301::SWCharString FormatUtcTimestamp(const DATE* date, const QorLib301::STimeZone& zone);

// The 1-based position of the first of the first n characters at which a and b
// differ, or n when they agree; n itself for n < 1. A position beyond either
// text counts as a difference.
int FirstMismatchPosition(QorLib301::SWCharString a, QorLib301::SWCharString b, int n);
