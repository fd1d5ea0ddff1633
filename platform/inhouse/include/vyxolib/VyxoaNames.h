// Names that the error library (Vyxolibhelper301) gives the platform's
// services, as its callers put them into URLs and requests.
#pragma once

#include "win/types.h"

// The admin service of the web page server: the value of "service=" in the URL
// of an admin page ("admin.zpg?...&service=ZRDAdmin&page=...").
inline constexpr const OLECHAR Vyxoa_ZRDAdmin[] = u"ZRDAdmin";
