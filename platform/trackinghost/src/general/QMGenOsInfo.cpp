/*
 * Keeps one process-wide flag, false until SetExcelPresent sets it, read and written atomically.
 */
#include "general/QMGenOsInfo.h"

#include <atomic>

namespace {
std::atomic<bool> g_excelPresent{false};
}

bool QMGenOsInfo::IsExcelPresent() { return g_excelPresent.load(); }
void QMGenOsInfo::SetExcelPresent(bool present) { g_excelPresent.store(present); }
