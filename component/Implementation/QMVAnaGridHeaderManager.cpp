#include "QMVAnaGridHeaderManager.h"

#include "framework/Txts.h"

namespace {
constexpr UINT kUnitsTitle = 14022;
}  // namespace

QMVAnaGridHeaderManager::QMVAnaGridHeaderManager(QMVAnaDoc* document)
    : m_units(new QMVAnaGridUnits(document, Txts::GetString(kUnitsTitle))), m_document(document)
{
}

QMVAnaGridHeaderManager::~QMVAnaGridHeaderManager() = default;

// Until the builders are in, the manager builds nothing and has no header.
void QMVAnaGridHeaderManager::BuildSubjects(const std::vector<LONG>&) {}
void QMVAnaGridHeaderManager::BuildArenas(const std::vector<LONG>&) {}
void QMVAnaGridHeaderManager::BuildTrials(const std::vector<LONG>&) {}
void QMVAnaGridHeaderManager::BuildResults(const std::map<LONG, std::string>& results) { m_resultNames = results; }
void QMVAnaGridHeaderManager::BuildTimeBins(int64_t) {}
void QMVAnaGridHeaderManager::BuildStatistics() {}
void QMVAnaGridHeaderManager::BuildParameters(const std::vector<LONG>&, LONG) {}
void QMVAnaGridHeaderManager::BuildPins(LONG, LONG) {}
void QMVAnaGridHeaderManager::BuildIndependentVariables() {}
void QMVAnaGridHeaderManager::Layout() {}
void QMVAnaGridHeaderManager::DropParametersHeader() { m_parameters.reset(); }

std::vector<QMVAnaGridHeaderBase*> QMVAnaGridHeaderManager::GetHeaders() const
{
    std::vector<QMVAnaGridHeaderBase*> headers;
    for (QMVAnaGridHeaderBase* header :
         {static_cast<QMVAnaGridHeaderBase*>(m_results.get()), static_cast<QMVAnaGridHeaderBase*>(m_trials.get()),
          static_cast<QMVAnaGridHeaderBase*>(m_arenas.get()), static_cast<QMVAnaGridHeaderBase*>(m_subjects.get()),
          static_cast<QMVAnaGridHeaderBase*>(m_timeBins.get()), static_cast<QMVAnaGridHeaderBase*>(m_parameters.get()),
          static_cast<QMVAnaGridHeaderBase*>(m_pins.get()), static_cast<QMVAnaGridHeaderBase*>(m_statistics.get())})
        if (header) headers.push_back(header);
    return headers;
}

QMVAnaGridHeaderBase* QMVAnaGridHeaderManager::GetHeader(int level, int axis) const
{
    const auto& list = axis == AxisRows ? m_rowHeaders : m_columnHeaders;
    if ((axis != AxisRows && axis != AxisColumns) || level < 0 || static_cast<std::size_t>(level) >= list.size())
        return nullptr;
    return list[level].get();
}

uint32_t QMVAnaGridHeaderManager::GetRowHeaderCount() const { return static_cast<uint32_t>(m_rowHeaders.size()); }
uint32_t QMVAnaGridHeaderManager::GetColumnHeaderCount() const { return static_cast<uint32_t>(m_columnHeaders.size()); }
uint32_t QMVAnaGridHeaderManager::GetRowCount() const { return 1; }
uint32_t QMVAnaGridHeaderManager::GetColumnCount() const { return 1; }
uint32_t QMVAnaGridHeaderManager::GetIndependentVariableCount() const { return 0; }

bool QMVAnaGridHeaderManager::IsParameterHeader(const QMVAnaGridHeaderBase* header) const
{
    return header && header == m_parameters.get();
}
bool QMVAnaGridHeaderManager::IsPinHeader(const QMVAnaGridHeaderBase* header) const
{
    return header && header == m_pins.get();
}
bool QMVAnaGridHeaderManager::IsStatisticsHeader(const QMVAnaGridHeaderBase* header) const
{
    return header && header == m_statistics.get();
}
bool QMVAnaGridHeaderManager::IsTimeBinHeader(const QMVAnaGridHeaderBase* header) const
{
    return header && header == m_timeBins.get();
}

QMVAnaGridCell QMVAnaGridHeaderManager::GetCell(uint32_t, uint32_t) const { return QMVAnaGridCell(); }
void QMVAnaGridHeaderManager::SetRowOrder(const std::vector<QMVAnaGridCell>&) {}
