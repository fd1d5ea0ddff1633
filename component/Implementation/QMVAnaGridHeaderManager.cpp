/*
 * Builds the results grid's headers from the experiment, lays them out on the two axes and maps
 * grid positions to cells. Each builder fills one header slot: most create the header once and
 * later only refresh its items, while the pins header is replaced on every call. Layout runs after
 * the builders: it sorts every header's items, orders the headers on each axis by level, renumbers
 * the levels and links neighbours. GetCell then reads each header's value at a position, and
 * QMVAnaGridCellTable and QMVAnaGridGeometry derive cell ranges and grid offsets from these
 * counts. The time bins header is given m_results and the pins header m_parameters when each is
 * created, so BuildResults must run before BuildTimeBins and BuildParameters before BuildPins.
 */
#include "QMVAnaGridHeaderManager.h"

#include <algorithm>
#include <set>

#include "QMVAnaDoc.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVObjects.h"
#include "experiment/QMVPars.h"
#include "framework/Txts.h"
#include "general/QMGenCodeLocation.h"

namespace {

// Where the manager's errors are reported from, and the error of a layout too large to be shown.
const char* const kSourcePath = ".\\Implementation\\QMVAnaGridHeaderManager";
constexpr ULONG kErrorLayoutTooLarge = 0xA02A36B2;

constexpr UINT kUnitsTitle = 14022;
constexpr UINT kResultsTitle = 14023;
constexpr UINT kTimeBinsTitle = 14011;
constexpr UINT kBinLabel = 14010;
constexpr UINT kTrialsTitle = 19090;
constexpr UINT kArenasTitle = 19052;
constexpr UINT kSubjectsTitle = 19030;
constexpr UINT kParametersTitle = 14024;
constexpr UINT kPinsTitle = 14025;
constexpr UINT kStatisticsTitle = 14026;
constexpr UINT kIndependentVariablesTitle = 14027;

// System variables that the grid never offers as independent variables: the
// track's trial, arena and subject names, trial number, start and status.
bool IsHiddenSystemType(Stv::ETypeSysv type)
{
    switch (type) {
    case Stv::SysvTrialName:
    case Stv::SysvArenaName:
    case Stv::SysvSubjectName:
    case Stv::SysvTrialNumber:
    case Stv::SysvTrackStart:
    case Stv::SysvTrackStatus: return true;
    default: return false;
    }
}

// The value of a header at a data position: the row for a header on the rows,
// the column position for one on the columns; the field's none value without a header.
template <class Header, class T>
T ValueAt(const Header* header, T none, int32_t columnPosition, uint32_t row)
{
    // With no items, Next fails and the position stays -1 before the advance. A header with
    // neither placement is not advanced, so it gives its first item's value. For an
    // independent-variable column, columnPosition is -1, so a column header's iterator goes from 0
    // back to -1, the invalid position.
    if (!header) return none;
    QMVAnaGridHeaderIterator it = header->GetIterator(true, false);
    it.Next();
    // Example: a header on the rows and row 3: Next puts the iterator at 0 and Advance(3) at 3,
    // the fourth item.
    if (header->GetPlacement() == QMVAnaGridHeaderBase::PlacementRows)
        it.Advance(static_cast<int32_t>(row));
    else if (header->GetPlacement() == QMVAnaGridHeaderBase::PlacementColumns)
        it.Advance(columnPosition);
    return header->GetValue(it);
}

// The values of one field over the rows.
template <class T, class Field>
std::vector<T> Column(const std::vector<QMVAnaGridCell>& rows, Field field)
{
    std::vector<T> values;
    values.reserve(rows.size());
    // field is a pointer to a member of QMVAnaGridCell, so one template serves every field; the
    // result has one value per row, in row order.
    for (const QMVAnaGridCell& row : rows) values.push_back(row.*field);
    return values;
}

}  // namespace

// Only the units item exists from construction; every header pointer starts empty, so GetHeaders
// returns nothing until a builder runs.
QMVAnaGridHeaderManager::QMVAnaGridHeaderManager(QMVAnaDoc* document)
    : m_units(new QMVAnaGridUnits(document, Txts::GetString(kUnitsTitle))), m_document(document)
{
}

QMVAnaGridHeaderManager::~QMVAnaGridHeaderManager() = default;

// ---------------------------------------------------------------------------
// Builders

boost::intrusive_ptr<QMVAnaGridHeader<LONG>> QMVAnaGridHeaderManager::CreateHeader(
    UINT title, const std::vector<LONG>& ids, const std::function<std::string(LONG)>& label) const
{
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> header(
        new QMVAnaGridHeader<LONG>(Txts::GetString(title), m_document, -1));
    header->UpdateItems(ids, label);
    return header;
}

void QMVAnaGridHeaderManager::BuildLongHeader(boost::intrusive_ptr<QMVAnaGridHeader<LONG>>& slot, UINT title,
                                              int32_t placement, bool sortByValue, const std::vector<LONG>& ids,
                                              const std::function<std::string(LONG)>& label)
{
    // Placement and sort setting are applied only when the header is created. Later calls change
    // only the items, leaving any placement or sort setting the header has been given since.
    if (slot) {
        slot->UpdateItems(ids, label);
        return;
    }
    slot = CreateHeader(title, ids, label);
    slot->SetPlacement(placement);
    slot->SetSortByValue(sortByValue);
}

void QMVAnaGridHeaderManager::BuildSubjects(const std::vector<LONG>& ids)
{
    const QMVObjsServices* objects = m_document->GetObjsServices();
    BuildLongHeader(m_subjects, kSubjectsTitle, QMVAnaGridHeaderBase::PlacementRows, true, ids,
                    [objects](LONG id) { return objects->GetSubjectName(id); });
    // Shown state is recomputed on every build: shown only when there is more than one subject, so
    // a single subject gives no subject level.
    m_subjects->SetShown(ids.size() > 1);
}

void QMVAnaGridHeaderManager::BuildArenas(const std::vector<LONG>& ids)
{
    const QMVAsServices* arenas = m_document->GetAsServices();
    BuildLongHeader(m_arenas, kArenasTitle, QMVAnaGridHeaderBase::PlacementRows, true, ids,
                    [arenas](LONG id) { return arenas->GetArenaName(id); });
    m_arenas->SetShown(ids.size() > 1);
}

void QMVAnaGridHeaderManager::BuildTrials(const std::vector<LONG>& ids)
{
    const QMVTrlsServices* trials = m_document->GetTrlsServices();
    // Unlike its neighbours, this builder never changes whether the trials header is shown.
    BuildLongHeader(m_trials, kTrialsTitle, QMVAnaGridHeaderBase::PlacementRows, true, ids,
                    [trials](LONG id) { return trials->GetTrialName(id); });
}

void QMVAnaGridHeaderManager::BuildResults(const std::map<LONG, std::string>& results)
{
    // The label function looks names up in m_resultNames through this, so the new names are stored
    // before the header's items are refreshed; an id with no name gets an empty label.
    m_resultNames = results;
    std::vector<LONG> ids;
    ids.reserve(results.size());
    for (const auto& entry : results) ids.push_back(entry.first);
    BuildLongHeader(m_results, kResultsTitle, QMVAnaGridHeaderBase::PlacementRows, false, ids, [this](LONG id) {
        auto found = m_resultNames.find(id);
        return found == m_resultNames.end() ? std::string() : found->second;
    });
    // Hidden when there is a single result, or none.
    m_results->SetShown(results.size() > 1);
}

void QMVAnaGridHeaderManager::BuildTimeBins(int64_t count)
{
    // A rebuild keeps the header object and the results header it was given at creation, and only
    // replaces its items.
    if (!m_timeBins) {
        m_timeBins = new QMVAnaGridHeaderTimeBin(Txts::GetString(kTimeBinsTitle), m_document, 0, m_results);
        m_timeBins->SetPlacement(QMVAnaGridHeaderBase::PlacementRows);
        m_timeBins->SetSortByValue(true);
    } else {
        m_timeBins->ClearItems();
    }
    const std::string label = Txts::GetString(kBinLabel) + " ";
    // Values run 0 .. count - 1 and each label is the bin text, a space and the index; a count of
    // 0 or less leaves no items.
    for (int64_t i = 0; i < count; ++i)
        m_timeBins->AddItem(QMVAnaGridHeaderTimeBin::ItemPtr(new QMVAnaGridHeaderTimeBin::Item(label + std::to_string(i), i)));
    // Shown only with two bins or more.
    m_timeBins->SetShown(count >= 2);
}

void QMVAnaGridHeaderManager::BuildStatistics()
{
    // Built once: later calls leave the statistics and their order as the first build made them.
    if (m_statistics) return;
    m_statistics = new QMVAnaGridHeaderStatistics(Txts::GetString(kStatisticsTitle), m_document);
    for (Pars::StatisticsType statistic : QMVParsStatisticsInfo::GetStatistics())
        m_statistics->AddItem(QMVAnaGridHeaderStatistics::ItemPtr(
            new QMVAnaGridHeaderStatistics::Item(QMVParsStatisticsInfo::GetName(statistic), statistic)));
    m_statistics->SetPlacement(QMVAnaGridHeaderBase::PlacementColumns);
    m_statistics->SetShown(true);
}

void QMVAnaGridHeaderManager::BuildParameters(const std::vector<LONG>& ids, LONG profile)
{
    const QMVAnasServices* analysis = m_document->GetAnasServices();
    // Checked before the build because BuildLongHeader fills the slot; only a newly created header
    // is set shown, so later builds keep whatever shown state it has.
    const bool created = !m_parameters;
    BuildLongHeader(m_parameters, kParametersTitle, QMVAnaGridHeaderBase::PlacementColumns, false, ids,
                    [analysis, profile](LONG id) {
                        const QMVParsParameter* parameter = analysis->GetParameter(profile, id);
                        return parameter ? parameter->GetLabel() : std::string();
                    });
    if (created) m_parameters->SetShown(true);
}

void QMVAnaGridHeaderManager::BuildPins(LONG count, LONG profile)
{
    // A new header on every call, replacing the previous one; it is given whichever parameters
    // header the slot holds at this moment.
    m_pins = new QMVAnaGridHeaderPin(Txts::GetString(kPinsTitle), m_document, -1, m_parameters, profile);
    // Pins are labelled with empty strings and valued 0 .. count - 1.
    for (LONG i = 0; i < count; ++i) m_pins->AddItem(QMVAnaGridHeaderPin::ItemPtr(new QMVAnaGridHeaderPin::Item("", i)));
    m_pins->SetPlacement(QMVAnaGridHeaderBase::PlacementColumns);
    m_pins->SetShown(true);
}

void QMVAnaGridHeaderManager::BuildIndependentVariables()
{
    if (!m_independentVariables) {
        m_independentVariables =
            new QMVAnaGridHeader<LONG>(Txts::GetString(kIndependentVariablesTitle), m_document, -1);
        // No placement keeps the header off both axes; GetHeaders does not list it anyway, so
        // Layout never places it.
        m_independentVariables->SetPlacement(QMVAnaGridHeaderBase::PlacementNone);
        m_independentVariables->SetAllowNoneChecked(true);
    }
    const QMVStvServices* variables = m_document->GetStvServices();
    const std::vector<QMStvInfo> infos = variables->GetAllStvInfos();
    for (const QMStvInfo& info : infos) {
        const QMStvStorageVariable* variable = variables->GetStv(info.id);
        // Variables that are missing or invalid are neither added nor relabelled.
        if (!variable || !variable->IsValid()) continue;
        QMVAnaGridHeaderIterator found = m_independentVariables->GetIterator(false, true);
        // A variable already present only gets its current name; its checked state stays as it
        // was.
        if (m_independentVariables->FindValue(info.id, &found)) {
            m_independentVariables->SetLabel(found, info.name);
            continue;
        }
        const QMStvStorageVariableTypesConst views = variables->GetStv(info.id, true);
        // A new item is skipped when its variable has a hidden system type or has the third or
        // fourth typed view.
        if (views.get<1>() && IsHiddenSystemType(views.get<1>()->GetTypeSysv())) continue;
        if (views.get<2>() || views.get<3>()) continue;
        QMVAnaGridHeader<LONG>::ItemPtr item(new QMVAnaGridHeader<LONG>::Item(info.name, info.id));
        // A new item starts checked only when the variable has the first typed view.
        item->SetChecked(views.get<0>() != nullptr);
        m_independentVariables->AddItem(item);
    }
    // Items of variables that are gone are dropped; a walk over all items starts again after each removal.
    std::set<LONG> present;
    // present holds every listed variable, valid or not, so the item of a variable that is now
    // invalid is kept, with its old label.
    for (const QMStvInfo& info : infos) present.insert(info.id);
    // The walk ends on the first gone variable and starts again after removing it. The loop stops
    // when a full walk finds none, or when RemoveItem returns false.
    for (bool removed = true; removed;) {
        removed = false;
        QMVAnaGridHeaderIterator it = m_independentVariables->GetIterator(false, true);
        while (it.Next())
            if (!present.count(m_independentVariables->GetValue(it))) {
                removed = m_independentVariables->RemoveItem(it);
                break;
            }
    }
}

void QMVAnaGridHeaderManager::Layout()
{
    // The axis lists are rebuilt from scratch on each layout, dropping their references to headers
    // no slot holds any more.
    m_rowHeaders.clear();
    m_columnHeaders.clear();
    for (QMVAnaGridHeaderBase* header : GetHeaders()) {
        // Items are sorted for every header, placed or not.
        header->SortItems();
        if (header->GetPlacement() == QMVAnaGridHeaderBase::PlacementRows)
            m_rowHeaders.emplace_back(header);
        else if (header->GetPlacement() == QMVAnaGridHeaderBase::PlacementColumns)
            m_columnHeaders.emplace_back(header);
    }
    for (auto* list : {&m_rowHeaders, &m_columnHeaders}) {
        // Stable, so headers of equal level keep the GetHeaders order. The levels are then
        // renumbered from 0: levels 5, 2, 2 become 0, 1, 2, with the two level-2 headers in
        // GetHeaders order.
        std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a->GetLevel() < b->GetLevel(); });
        for (std::size_t k = 0; k < list->size(); ++k) {
            // The outermost header has no outer neighbour and the innermost no inner one; a lone
            // header gets neither.
            QMVAnaGridHeaderBase* outer = k > 0 ? (*list)[k - 1].get() : nullptr;
            QMVAnaGridHeaderBase* inner = k + 1 < list->size() ? (*list)[k + 1].get() : nullptr;
            (*list)[k]->SetLevel(static_cast<int32_t>(k));
            (*list)[k]->SetNeighbours(outer, inner);
        }
    }
    // Rows or columns beyond what the grid can count would show as an empty grid: the user is told.
    const uint64_t rows = GetRowPositionCount();
    // Each count is that of the axis's outermost header, or 1 for an empty axis; the report is
    // made only when there is a document, with both counts as its arguments.
    const uint64_t columns = GetColumnPositionCount();
    if ((rows > QMVAnaGridHeaderBase::kMostPositions || columns > QMVAnaGridHeaderBase::kMostPositions) && m_document)
        m_document->ReportAndDisplay(kErrorLayoutTooLarge, {std::to_string(rows), std::to_string(columns)},
                                     QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, __LINE__));
}

void QMVAnaGridHeaderManager::DropParametersHeader() { m_parameters.reset(); }

// ---------------------------------------------------------------------------
// Reading the layout

std::vector<QMVAnaGridHeaderBase*> QMVAnaGridHeaderManager::GetHeaders() const
{
    // The fixed order here is the tie order of Layout's sort. Empty slots are skipped; the units
    // and the independent variables are never listed.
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
    if (axis != AxisRows && axis != AxisColumns) return nullptr;
    const auto& list = axis == AxisRows ? m_rowHeaders : m_columnHeaders;
    // Levels index the list Layout built, so a level is meaningful only after Layout.
    if (level < 0 || static_cast<std::size_t>(level) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(level)].get();
}

uint32_t QMVAnaGridHeaderManager::GetRowHeaderCount() const { return static_cast<uint32_t>(m_rowHeaders.size()); }
uint32_t QMVAnaGridHeaderManager::GetColumnHeaderCount() const { return static_cast<uint32_t>(m_columnHeaders.size()); }

uint32_t QMVAnaGridHeaderManager::GetRowCount() const
{
    // An axis with no header counts one row, so a grid without row headers still has a single data
    // row.
    if (m_rowHeaders.empty() || !m_rowHeaders.front()) return 1;
    return m_rowHeaders.front()->GetIterator(true, false).GetCount();
}

uint32_t QMVAnaGridHeaderManager::GetColumnCount() const
{
    if (m_columnHeaders.empty() || !m_columnHeaders.front()) return 1;
    return m_columnHeaders.front()->GetIterator(true, false).GetCount();
}

uint64_t QMVAnaGridHeaderManager::GetRowPositionCount() const
{
    if (m_rowHeaders.empty() || !m_rowHeaders.front()) return 1;
    return m_rowHeaders.front()->GetPositionCount(true, false);
}

uint64_t QMVAnaGridHeaderManager::GetColumnPositionCount() const
{
    if (m_columnHeaders.empty() || !m_columnHeaders.front()) return 1;
    return m_columnHeaders.front()->GetPositionCount(true, false);
}

uint32_t QMVAnaGridHeaderManager::GetIndependentVariableCount() const
{
    // 0 before BuildIndependentVariables has run.
    return m_independentVariables ? m_independentVariables->GetIterator(false, true).GetCount() : 0;
}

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

QMVAnaGridCell QMVAnaGridHeaderManager::GetCell(uint32_t column, uint32_t row) const
{
    QMVAnaGridCell cell;
    const uint32_t variables = GetIndependentVariableCount();
    int32_t position = -1;
    // Example with 2 independent variables: column 1 gives the second variable's value and
    // position -1; column 5 gives data position 3 and leaves the variable field as the cell starts
    // it.
    if (column < variables) {
        QMVAnaGridHeaderIterator it = m_independentVariables->GetIterator(false, true);
        it.Next();
        it.Advance(static_cast<int32_t>(column));
        cell.independentVariable = m_independentVariables->GetValue(it);
    } else {
        position = static_cast<int32_t>(column - variables);
    }
    // The statistics field's none value: -1 cast to the enumeration.
    const Pars::StatisticsType noStatistic = static_cast<Pars::StatisticsType>(-1);
    // Headers whose slot is empty give their field's none value: -1 for the ids, 0 for the time
    // bin.
    cell.result = ValueAt(m_results.get(), LONG(-1), position, row);
    cell.timeBin = ValueAt(m_timeBins.get(), int64_t(0), position, row);
    cell.arena = ValueAt(m_arenas.get(), LONG(-1), position, row);
    cell.trial = ValueAt(m_trials.get(), LONG(-1), position, row);
    cell.parameter = ValueAt(m_parameters.get(), LONG(-1), position, row);
    cell.pin = ValueAt(m_pins.get(), LONG(-1), position, row);
    cell.statistic = ValueAt(m_statistics.get(), noStatistic, position, row);
    cell.subject = ValueAt(m_subjects.get(), LONG(-1), position, row);
    return cell;
}

void QMVAnaGridHeaderManager::SetRowOrder(const std::vector<QMVAnaGridCell>& rows)
{
    // Only the row fields are ordered: results, trials, arenas, subjects and time bins each get
    // their field down the listed rows. The parameters, pins and statistics headers are left
    // alone.
    if (m_results) m_results->SetOrder(Column<LONG>(rows, &QMVAnaGridCell::result));
    if (m_trials) m_trials->SetOrder(Column<LONG>(rows, &QMVAnaGridCell::trial));
    if (m_arenas) m_arenas->SetOrder(Column<LONG>(rows, &QMVAnaGridCell::arena));
    if (m_subjects) m_subjects->SetOrder(Column<LONG>(rows, &QMVAnaGridCell::subject));
    if (m_timeBins) m_timeBins->SetOrder(Column<int64_t>(rows, &QMVAnaGridCell::timeBin));
}

QMVAnaGridCellTable::QMVAnaGridCellTable(const QMVAnaGridHeaderManager& manager, uint32_t firstColumn,
                                         uint32_t columns, uint32_t rows)
{
    m_rows.reserve(rows);
    // Row cells come from the range's first column; column cells come from row 0. This makes rows
    // + columns calls to GetCell instead of rows × columns.
    for (uint32_t r = 0; r < rows; ++r) m_rows.push_back(manager.GetCell(firstColumn, r));
    m_columns.reserve(columns);
    for (uint32_t c = 0; c < columns; ++c) m_columns.push_back(manager.GetCell(firstColumn + c, 0));
    // A field is taken from the columns when any column's cell differs from the first column's in
    // it. With no columns the loop does not run, and no field is taken from the columns.
    for (const QMVAnaGridCell& cell : m_columns) {
        const QMVAnaGridCell& first = m_columns.front();
        m_byColumn.result |= cell.result != first.result;
        m_byColumn.timeBin |= cell.timeBin != first.timeBin;
        m_byColumn.subject |= cell.subject != first.subject;
        m_byColumn.arena |= cell.arena != first.arena;
        m_byColumn.trial |= cell.trial != first.trial;
        m_byColumn.parameter |= cell.parameter != first.parameter;
        m_byColumn.pin |= cell.pin != first.pin;
        m_byColumn.statistic |= cell.statistic != first.statistic;
    }
    // A field not taken from the columns is the row's: the same down a column unless it differs between rows.
    for (const QMVAnaGridCell& cell : m_rows) {
        const QMVAnaGridCell& first = m_rows.front();
        // Example: statistics on the rows make the statistic differ between rows while not varying
        // along the columns, so the parameter, pin and statistic are no longer those of the
        // column.
        if ((!m_byColumn.parameter && cell.parameter != first.parameter) || (!m_byColumn.pin && cell.pin != first.pin) ||
            (!m_byColumn.statistic && cell.statistic != first.statistic)) {
            m_parameterByColumn = false;
            break;
        }
    }
}

// ---------------------------------------------------------------------------

QMVAnaGridGeometry::QMVAnaGridGeometry(const QMVAnaGridHeaderManager* manager)
{
    // Without a manager, every count and offset keeps the value the fields start with.
    if (!manager) return;
    rowHeaderLevels = manager->GetRowHeaderCount();
    columnHeaderLevels = manager->GetColumnHeaderCount();
    dataColumns = manager->GetColumnCount();
    dataRows = manager->GetRowCount();
    independentVariableColumns = manager->GetIndependentVariableCount();
    // Example: 2 independent variables and 3 row header levels put the first data column at 2 + 3
    // + 1 = 6.
    firstDataColumn = independentVariableColumns + rowHeaderLevels + 1;
    // Example: 2 column header levels put the first data row at 2 + 2 = 4.
    firstDataRow = columnHeaderLevels + 2;
}
