// The table exporter: writes the results table, as the header manager lays it
// out, through the host's export service into one delimited text or
// spreadsheet file. One exporter serves one export: construction asks before
// overwriting an existing file and starts the export session, Export writes
// the table (the column-header lines of the shown levels, the units line when
// shown, and every row and column that has at least one value), destruction
// ends the session and tells the user how it went.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "QMVAnaGridGeometry.h"
#include "experiment/QMVAnas.h"
#include "win/types.h"

class QMEpoSManager;
class QMVAnaDoc;
class QMVAnaGridHeaderManager;

class QMVAnaExporter {
public:
    QMVAnaExporter(QMVAnaDoc* document, const QMVAnasExportSettingsStatistics& settings);
    // Ends the session and tells the user the outcome; what fails in telling it goes on to the caller.
    virtual ~QMVAnaExporter() noexcept(false);
    QMVAnaExporter(const QMVAnaExporter&) = delete;
    QMVAnaExporter& operator=(const QMVAnaExporter&) = delete;

    // Writes the table; false when no session was started, or the table did not open or its file is not
    // in its place (a write, the close or the move onto the file failed).
    bool Export();

private:
    // The independent variables' labels (withLabels) or as many empty values.
    void WriteIndependentVariableCells(LONG table, bool withLabels);
    void WriteIndependentVariableValues(LONG table, uint32_t row);

    bool m_sessionStarted = false;
    std::unique_ptr<QMEpoSManager> m_manager;
    QMVAnaDoc* m_document;
    QMVAnaGridGeometry m_geometry;
    QMVAnaGridHeaderManager* m_headerManager;
    // The table did not open or close: reported even when the service has no text for it.
    bool m_failed = false;
    // The failures unwinding when the exporter was made: one more at its end is the export's own.
    int m_uncaughtAtStart = std::uncaught_exceptions();
};
