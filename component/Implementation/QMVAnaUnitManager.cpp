/*
 * Defines the special members out of line; everything else comes from QMVBaseUnit.
 */
#include "QMVAnaUnitManager.h"

QMVAnaUnitManager::QMVAnaUnitManager() = default;
QMVAnaUnitManager::~QMVAnaUnitManager() = default;
