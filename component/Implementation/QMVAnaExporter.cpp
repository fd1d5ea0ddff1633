#include "QMVAnaExporter.h"

#include <boost/shared_ptr.hpp>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "QMVAnaColumnFacts.h"
#include "QMVAnaDoc.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaGridUnits.h"
#include "QMVAnaStatValue.h"
#include "exportservice/QMEpoSManager.h"
#include "framework/Txts.h"
#include "framework/ZcfMessageBox.h"
#include "general/QMGenCodeLocation.h"
#include "general/QMGenFileUtils.h"

namespace {
const char* const kSourcePath = ".\\Implementation\\QMVAnaExporter";
constexpr ULONG kErrorExport = 0xE02A38A7;
constexpr UINT kTextStatistics = 14021;
constexpr LONG kWarningOverwrite = 9004;
constexpr UINT kTextOverwrite = 14104;
constexpr LONG kWarningExported = 9003;
constexpr UINT kTextExported = 14044;
}  // namespace

QMVAnaExporter::QMVAnaExporter(QMVAnaDoc* document, const QMVAnasExportSettingsStatistics& settings)
    : m_manager(std::make_unique<QMEpoSManager>()),
      m_document(document),
      m_geometry(document->GetHeaderManager()),
      m_headerManager(document->GetHeaderManager())
{
    const EpoS::EExportFormat format = settings.textFormat ? EpoS::FormatText : EpoS::FormatSpreadsheet;
    std::string drive, directory, name, extension;
    QMGenFileUtils::ExtractComponents(settings.path, drive, directory, name, extension);
    if (extension.empty()) extension = format == EpoS::FormatText ? "txt" : "xls";
    directory = drive + directory;

    QMEpoSSettings& epo = m_manager->GetExportSettings();
    epo.SetPath(directory);
    epo.SetDelimiter(settings.delimiter);
    epo.SetExportFormat(format);
    epo.SetSwapRowsColumns(settings.swapRowsColumns);
    epo.SetExtension(format, extension);
    // A spreadsheet's file is named after the table too; without a name of its own there is no
    // file name at all, and the export service refuses it as it refuses a text file without one.
    const std::string fullName = name + " (" + Txts::GetString(kTextStatistics) + ")";
    const std::string baseName = format == EpoS::FormatSpreadsheet && !name.empty() ? fullName : name;
    epo.SetBaseFilename(baseName);

    // The question names the file that would really be overwritten.
    std::vector<std::string> existing;
    if (QMGenFileUtils::GetDirectoryListing(directory, baseName + "." + extension, existing) && !existing.empty()) {
        const std::string file = QMGenFileUtils::MakeNamePath("", directory, baseName, extension);
        if (ZcfMessageBox(kWarningOverwrite, kTextOverwrite, file, MB_YESNO, IDYES) == IDNO) return;
    }
    m_sessionStarted = m_manager->StartSession();
}

QMVAnaExporter::~QMVAnaExporter() noexcept(false)
{
    if (!m_sessionStarted) return;
    // Gone while a failure unwinds (memory that ran out in Export, say): the session ends, dropping the
    // table unwritten, and the failure on its way tells the user; nothing here may pass for a success.
    if (std::uncaught_exceptions() > m_uncaughtAtStart) {
        m_manager->EndSession();
        return;
    }
    std::string message;
    try {
        message = m_manager->GetLastError();
    } catch (...) {
        m_manager->EndSession();
        throw;
    }
    m_manager->EndSession();
    // A table that failed without a text of the service is no success either.
    if (message.empty() && m_failed) message = m_manager->GetExportSettings().GetFilePath();
    // Memory too short to tell the outcome goes on to the caller as a failure of the export's own.
    if (!message.empty())
        m_document->ReportAndDisplay(kErrorExport, {message}, QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, 142));
    else
        ZcfMessageBox(kWarningExported, kTextExported, MB_ICONINFORMATION, IDOK);
}

namespace {

// The values of the table's data cells, found as they are written: which rows and columns have
// a value at all is settled first, from the rows' tracks and the columns' parameters, and each
// value is then read from the host's statistics when its turn comes.
class TableValues {
public:
    TableValues(QMVAnaDoc& document, const QMVAnaGridHeaderManager& manager, const QMVAnaGridGeometry& geometry)
        : m_document(document),
          m_anas(*document.GetAnasServices()),
          m_cells(manager, geometry.independentVariableColumns, geometry.dataColumns, geometry.dataRows),
          m_keptRows(geometry.dataRows, false),
          m_keptColumns(geometry.dataColumns, false),
          m_profile(m_anas.GetCurrentParameterProfile()),
          m_facts(m_profile, manager.GetUnits(), geometry.dataColumns)
    {
        if (geometry.dataRows == 0 || geometry.dataColumns == 0) return;
        m_input = document.GetCurrentInputProfileHandle();
        m_data = document.GetCurrentDataProfileHandle();
        m_parameterProfile = m_anas.GetCurrentParameterProfileHandle();
        if (!m_profile) return;

        // A row whose first cell's time bin is not in its track has no values.
        m_validRows.resize(geometry.dataRows);
        for (uint32_t r = 0; r < geometry.dataRows; ++r) {
            const QMVAnaGridCell& first = m_cells.Row(r);
            m_validRows[r] = document.IsBinValid(first.GetTrack(), first.result, first.timeBin);
        }
        m_trackByRow = m_cells.IsTrackByRow();
        if (m_trackByRow) {
            m_rowOutputs.assign(geometry.dataRows, -1);
            for (uint32_t r = 0; r < geometry.dataRows; ++r)
                if (m_validRows[r]) m_rowOutputs[r] = document.GetDataOutput(m_cells.Row(r));
        }
        if (m_trackByRow && m_cells.IsParameterByColumn()) {
            // Whether a cell has a value is its row's output and its column's parameter.
            m_byRowAndColumn = true;
            m_columnHasValues.resize(geometry.dataColumns);
            bool anyColumn = false;
            for (uint32_t c = 0; c < geometry.dataColumns; ++c) {
                m_columnHasValues[c] = Allows(c, m_cells.At(c, 0));
                anyColumn = anyColumn || m_columnHasValues[c];
            }
            bool anyRow = false;
            for (uint32_t r = 0; r < geometry.dataRows; ++r) {
                m_keptRows[r] = anyColumn && m_rowOutputs[r] != -1;
                anyRow = anyRow || m_keptRows[r];
            }
            for (uint32_t c = 0; c < geometry.dataColumns; ++c) m_keptColumns[c] = anyRow && m_columnHasValues[c];
            return;
        }
        for (uint32_t r = 0; r < geometry.dataRows; ++r) {
            if (!m_validRows[r]) continue;
            for (uint32_t c = 0; c < geometry.dataColumns; ++c) {
                const QMVAnaGridCell cell = m_cells.At(c, r);
                if (HasValue(c, r, cell, OutputOf(r, cell))) m_keptRows[r] = m_keptColumns[c] = true;
            }
        }
    }

    const std::vector<bool>& KeptRows() const { return m_keptRows; }
    const std::vector<bool>& KeptColumns() const { return m_keptColumns; }

    // Writes the value of the data cell of column c in a kept row r.
    void Write(QMEpoSManager& manager, LONG table, uint32_t c, uint32_t r)
    {
        const QMVAnaGridCell cell = m_cells.At(c, r);
        const LONG output = OutputOf(r, cell);
        if (!HasValue(c, r, cell, output)) {
            manager.WriteValue(table, m_noText);
            return;
        }
        if (output != m_lastOutput || cell.parameter != m_lastParameter) {
            m_statistics = m_anas.GetStatistics(m_input, m_data, m_parameterProfile, output, cell.parameter);
            m_lastOutput = output;
            m_lastParameter = cell.parameter;
        }
        if (!m_statistics || m_statistics->IsEmpty()) {
            manager.WriteValue(table, m_notYetCalculated);
            return;
        }
        const QMVAnaStatValue value(*m_statistics, cell.statistic, cell.pin, cell.timeBin, Factor(c, cell));
        if (value.IsValid())
            manager.WriteValue(table, value.GetValue());
        else
            manager.WriteValue(table, m_cannotCalculate);
    }

private:
    // Whether the profile has the cell's parameter with its statistic selected and its pin.
    bool Allows(uint32_t c, const QMVAnaGridCell& cell)
    {
        const QMVAnaColumnFacts::Facts& facts = m_facts.Of(c, cell);
        return facts.selected && cell.pin >= 0 && cell.pin < facts.parameter->GetPinCount();
    }
    double Factor(uint32_t c, const QMVAnaGridCell& cell) { return m_facts.Factor(c, cell); }
    LONG OutputOf(uint32_t r, const QMVAnaGridCell& cell)
    {
        return m_trackByRow ? m_rowOutputs[r] : m_document.GetDataOutput(cell);
    }
    bool HasValue(uint32_t c, uint32_t r, const QMVAnaGridCell& cell, LONG output)
    {
        if (m_byRowAndColumn) return m_keptRows[r] && m_columnHasValues[c];
        return m_profile && m_validRows[r] && output != -1 && Allows(c, cell);
    }

    QMVAnaDoc& m_document;
    const QMVAnasServices& m_anas;
    const QMVAnaGridCellTable m_cells;
    std::vector<bool> m_keptRows;
    std::vector<bool> m_keptColumns;
    const QMVAnasParameterProfile* m_profile;
    QMVAnaColumnFacts m_facts;
    LONG m_input = -1, m_data = -1, m_parameterProfile = -1;
    std::vector<bool> m_validRows;
    bool m_trackByRow = false;
    std::vector<LONG> m_rowOutputs;
    bool m_byRowAndColumn = false;
    std::vector<bool> m_columnHasValues;
    // The statistics of the last output and parameter (a row's columns share them in runs).
    LONG m_lastOutput = -1, m_lastParameter = -1;
    boost::shared_ptr<QMVAnasStatistics> m_statistics;
    const std::string m_noText;
    const std::string m_notYetCalculated = QMVAnasDelimiters::ms_szNotYetCalculated;
    const std::string m_cannotCalculate = QMVAnasDelimiters::ms_szCannotCalculate;
};

}  // namespace

void QMVAnaExporter::WriteIndependentVariableCells(LONG table, bool withLabels)
{
    const QMVAnaGridHeader<LONG>* variables = m_headerManager->GetIndependentVariableHeader();
    if (!variables) return;
    QMVAnaGridHeaderIterator position = variables->GetIterator(false, true);
    if (position.GetCount() == 0) return;
    while (position.Next())
        if (variables->IsChecked(position))
            m_manager->WriteValue(table, withLabels ? variables->GetLabel(position) : std::string());
}

void QMVAnaExporter::WriteIndependentVariableValues(LONG table, uint32_t row)
{
    const QMVAnaGridHeader<LONG>* variables = m_headerManager->GetIndependentVariableHeader();
    if (!variables) return;
    // The row's track: every column of a row has the same one.
    const Zor::TrackId track = m_headerManager->GetCell(m_geometry.independentVariableColumns, row).GetTrack();
    QMVAnaGridHeaderIterator position = variables->GetIterator(false, true);
    if (position.GetCount() == 0) return;
    while (position.Next())
        if (variables->IsChecked(position))
            m_manager->WriteValue(table, m_document->GetStvValue(variables->GetValue(position), track));
}

bool QMVAnaExporter::Export()
{
    if (!m_sessionStarted) return false;
    const LONG table = m_manager->Open(Txts::GetString(kTextStatistics));
    if (table == -1) {
        m_failed = true;
        return false;
    }
    TableValues values(*m_document, *m_headerManager, m_geometry);
    const std::vector<bool>& keptRows = values.KeptRows();
    const std::vector<bool>& keptColumns = values.KeptColumns();

    std::vector<const QMVAnaGridHeaderBase*> rowHeaders;
    for (uint32_t level = 0; level < m_geometry.rowHeaderLevels; ++level) {
        const QMVAnaGridHeaderBase* header = m_headerManager->GetHeader(int(level), QMVAnaGridHeaderManager::AxisRows);
        if (header && header->IsShown()) rowHeaders.push_back(header);
    }
    const auto writeRowHeaderBlanks = [&] {
        for (std::size_t i = 0; i < rowHeaders.size(); ++i) m_manager->WriteValue(table, std::string());
    };

    uint32_t lastShown = 0;
    for (uint32_t level = 0; level < m_geometry.columnHeaderLevels; ++level) {
        const QMVAnaGridHeaderBase* header = m_headerManager->GetHeader(int(level), QMVAnaGridHeaderManager::AxisColumns);
        if (header && header->IsShown()) lastShown = level;
    }
    for (uint32_t level = 0; level < m_geometry.columnHeaderLevels; ++level) {
        const QMVAnaGridHeaderBase* header = m_headerManager->GetHeader(int(level), QMVAnaGridHeaderManager::AxisColumns);
        if (!header || !header->IsShown()) continue;
        writeRowHeaderBlanks();
        WriteIndependentVariableCells(table, level == lastShown);
        QMVAnaGridHeaderIterator position = header->GetIterator(true, false);
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c) {
            position.Next();
            if (keptColumns[c]) m_manager->WriteValue(table, header->GetLabel(position));
        }
        m_manager->EndLine(table);
    }

    const QMVAnaGridUnits& units = *m_headerManager->GetUnits();
    if (units.IsShown()) {
        writeRowHeaderBlanks();
        WriteIndependentVariableCells(table, false);
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c)
            if (keptColumns[c])
                m_manager->WriteValue(
                    table, units.GetUnitText(m_headerManager->GetCell(m_geometry.independentVariableColumns + c,
                                                                      m_geometry.firstDataRow - 1)));
        m_manager->EndLine(table);
    }

    for (uint32_t r = 0; r < m_geometry.dataRows; ++r) {
        if (!keptRows[r]) continue;
        for (const QMVAnaGridHeaderBase* header : rowHeaders) {
            QMVAnaGridHeaderIterator position = header->GetIterator(true, false);
            position.Advance(int32_t(r) + 1);
            m_manager->WriteValue(table, header->GetLabel(position));
        }
        WriteIndependentVariableValues(table, r);
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c)
            if (keptColumns[c]) values.Write(*m_manager, table, c, r);
        m_manager->EndLine(table);
    }
    // A table that did not close whole is not in its place: there is no file to tell anyone of.
    if (!m_manager->Close(table, false)) {
        m_failed = true;
        return false;
    }
    return true;
}
