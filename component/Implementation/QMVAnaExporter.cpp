#include "QMVAnaExporter.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <utility>

#include "QMVAnaDoc.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaGridUnits.h"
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
    const std::string fullName = name + " (" + Txts::GetString(kTextStatistics) + ")";
    const std::string baseName = format == EpoS::FormatSpreadsheet ? fullName : name;
    epo.SetBaseFilename(baseName);

    // The question names the file that would really be overwritten.
    std::vector<std::string> existing;
    if (QMGenFileUtils::GetDirectoryListing(directory, baseName + "." + extension, existing) && !existing.empty()) {
        const std::string file = QMGenFileUtils::MakeNamePath("", directory, baseName, extension);
        if (ZcfMessageBox(kWarningOverwrite, kTextOverwrite, file, MB_YESNO, IDYES) == IDNO) return;
    }
    m_sessionStarted = m_manager->StartSession();
}

QMVAnaExporter::~QMVAnaExporter()
{
    if (!m_sessionStarted) return;
    std::string message = m_manager->GetLastError();
    m_manager->EndSession();
    // A table that failed without a text of the service is no success either.
    if (message.empty() && m_failed) message = m_manager->GetExportSettings().GetFilePath();
    if (!message.empty())
        m_document->ReportAndDisplay(kErrorExport, {message}, QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, 142));
    else
        ZcfMessageBox(kWarningExported, kTextExported, MB_ICONINFORMATION, IDOK);
}

void QMVAnaExporter::CollectValues()
{
    m_values.assign(std::size_t(m_geometry.dataRows) * m_geometry.dataColumns, ExportValue());
    if (m_geometry.dataRows == 0 || m_geometry.dataColumns == 0) return;
    const LONG input = m_document->GetCurrentInputProfileHandle();
    const LONG data = m_document->GetCurrentDataProfileHandle();
    const QMVAnasServices& anas = *m_document->GetAnasServices();
    const LONG parameterProfile = anas.GetCurrentParameterProfileHandle();
    const QMVAnasParameterProfile* profile = anas.GetCurrentParameterProfile();
    if (!profile) return;
    const QMVAnaGridUnits& units = *m_headerManager->GetUnits();
    const QMVAnaGridCellTable cells(*m_headerManager, m_geometry.independentVariableColumns, m_geometry.dataColumns,
                         m_geometry.dataRows);

    // What the profile and the units say of a parameter and statistic, asked once each.
    std::map<LONG, const QMVParsParameter*> parameters;
    std::map<std::pair<LONG, LONG>, double> factors;
    // The statistics of the last output and parameter (a row's columns share them in runs).
    LONG lastOutput = -1, lastParameter = -1;
    boost::shared_ptr<QMVAnasStatistics> statistics;

    for (uint32_t r = 0; r < m_geometry.dataRows; ++r) {
        const QMVAnaGridCell& first = cells.Row(r);
        if (!m_document->IsBinValid(first.GetTrack(), first.result, first.timeBin)) continue;
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c) {
            const QMVAnaGridCell cell = cells.At(c, r);
            const LONG output = m_document->GetDataOutput(cell);
            if (output == -1) continue;
            auto found = parameters.find(cell.parameter);
            if (found == parameters.end())
                found = parameters.emplace(cell.parameter, profile->GetParameter(cell.parameter)).first;
            const QMVParsParameter* parameter = found->second;
            if (!parameter || !parameter->IsStatisticsSelected(cell.statistic) || cell.pin < 0 ||
                cell.pin >= parameter->GetPinCount())
                continue;
            ExportValue& entry = ValueAt(c, r);
            entry.present = true;
            if (output != lastOutput || cell.parameter != lastParameter) {
                statistics = anas.GetStatistics(input, data, parameterProfile, output, cell.parameter);
                lastOutput = output;
                lastParameter = cell.parameter;
            }
            if (statistics && !statistics->IsEmpty()) {
                auto factor = factors.find({cell.parameter, cell.statistic});
                if (factor == factors.end())
                    factor = factors.emplace(std::pair<LONG, LONG>(cell.parameter, cell.statistic),
                                             units.GetConversionFactor(cell))
                                 .first;
                entry.calculated = true;
                entry.value = QMVAnaStatValue(*statistics, cell.statistic, cell.pin, cell.timeBin, factor->second);
            }
        }
    }
}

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
    CollectValues();

    std::vector<bool> keptRows(m_geometry.dataRows, false);
    std::vector<bool> keptColumns(m_geometry.dataColumns, false);
    for (uint32_t r = 0; r < m_geometry.dataRows; ++r)
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c)
            if (ValueAt(c, r).present) keptRows[r] = keptColumns[c] = true;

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
        for (uint32_t c = 0; c < m_geometry.dataColumns; ++c) {
            if (!keptColumns[c]) continue;
            const ExportValue& entry = ValueAt(c, r);
            if (!entry.present)
                m_manager->WriteValue(table, std::string());
            else if (!entry.calculated)
                m_manager->WriteValue(table, std::string(QMVAnasDelimiters::ms_szNotYetCalculated));
            else if (entry.value.IsValid())
                m_manager->WriteValue(table, entry.value.GetValue());
            else
                m_manager->WriteValue(table, std::string(QMVAnasDelimiters::ms_szCannotCalculate));
        }
        m_manager->EndLine(table);
    }
    if (!m_manager->Close(table, false)) m_failed = true;
    return true;
}
