/*
 * Builds the registry keys of the admin plug-ins. The base class starts from the company key and a
 * fixed key beneath it, and each constructor then appends its sub-key, skipping an empty one.
 */
#include "pages/AdminPluginsRegistry.h"

namespace QorLib301 {

ZelmontRegistry::ZelmontRegistry(bool machineWide, const SWCharString& subKey)
    : CompanyRegistry(u"Zelmont", machineWide)
{
    if (!subKey.isEmpty()) appendKey(subKey);
}

}  // namespace QorLib301

AdminPluginsRegistry::AdminPluginsRegistry(const QorLib301::SWCharString& subKey)
    : QorLib301::ZelmontRegistry(true, u"Admin Plugins")
{
    if (!subKey.isEmpty()) appendKey(subKey);
}
