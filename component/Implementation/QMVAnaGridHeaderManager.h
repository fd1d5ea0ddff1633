// The headers of the results grid: built from the experiment whenever the
// document rebuilds its structure, placed on the rows and the columns, and
// read by the grid, the document's data access and the exporter to map a data
// position to its cell.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QMVAnaGridCell.h"
#include "QMVAnaGridGeometry.h"
#include "QMVAnaGridHeader.h"
#include "QMVAnaGridUnits.h"
#include "win/types.h"

class QMVAnaDoc;

class QMVAnaGridHeaderManager {
public:
    // Axes of GetHeader.
    enum Axis { AxisRows = 0, AxisColumns = 1 };

    // Creates the units item; every header slot stays empty until its builder runs.
    explicit QMVAnaGridHeaderManager(QMVAnaDoc* document);
    virtual ~QMVAnaGridHeaderManager();
    QMVAnaGridHeaderManager(const QMVAnaGridHeaderManager&) = delete;
    QMVAnaGridHeaderManager& operator=(const QMVAnaGridHeaderManager&) = delete;

    // The builders, called by the document in this order, Layout last.
    void BuildSubjects(const std::vector<LONG>& ids);
    void BuildArenas(const std::vector<LONG>& ids);
    void BuildTrials(const std::vector<LONG>& ids);
    void BuildResults(const std::map<LONG, std::string>& results);
    void BuildTimeBins(int64_t count);
    void BuildStatistics();
    void BuildParameters(const std::vector<LONG>& ids, LONG profile);
    void BuildPins(LONG count, LONG profile);
    void BuildIndependentVariables();
    void Layout();

    // Empties the parameters slot: the next BuildParameters creates a fresh header.
    void DropParametersHeader();

    // The row and column headers that exist: results, trials, arenas, subjects,
    // time bins, parameters, pins, statistics.
    std::vector<QMVAnaGridHeaderBase*> GetHeaders() const;
    // The header at a level of an axis; null for another axis or a level out of range.
    QMVAnaGridHeaderBase* GetHeader(int level, int axis) const;
    uint32_t GetRowHeaderCount() const;
    uint32_t GetColumnHeaderCount() const;
    uint32_t GetRowCount() const;
    uint32_t GetColumnCount() const;
    // The rows and columns laid out, counted in 64 bits. A grid's positions are 32-bit: an axis
    // of more positions than that cannot be shown (its count is 0), and Layout reports it.
    uint64_t GetRowPositionCount() const;
    uint64_t GetColumnPositionCount() const;
    uint32_t GetIndependentVariableCount() const;
    QMVAnaGridHeader<LONG>* GetIndependentVariableHeader() const { return m_independentVariables.get(); }
    QMVAnaGridUnits* GetUnits() const { return m_units.get(); }

    bool IsParameterHeader(const QMVAnaGridHeaderBase* header) const;
    bool IsPinHeader(const QMVAnaGridHeaderBase* header) const;
    bool IsStatisticsHeader(const QMVAnaGridHeaderBase* header) const;
    bool IsTimeBinHeader(const QMVAnaGridHeaderBase* header) const;

    // The cell of a data position: column counts the independent-variable
    // columns first, then the data columns; row counts the data rows from 0.
    QMVAnaGridCell GetCell(uint32_t column, uint32_t row) const;
    // Gives the row headers the order of the rows listed; an empty list unsorts them.
    void SetRowOrder(const std::vector<QMVAnaGridCell>& rows);

private:
    // A new header of ids labelled by the function.
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> CreateHeader(UINT title, const std::vector<LONG>& ids,
                                                              const std::function<std::string(LONG)>& label) const;
    // Creates the slot's header once (placement, sorted by value or label), then keeps it in step with ids.
    void BuildLongHeader(boost::intrusive_ptr<QMVAnaGridHeader<LONG>>& slot, UINT title, int32_t placement,
                         bool sortByValue, const std::vector<LONG>& ids, const std::function<std::string(LONG)>& label);

    // The headers on each axis, outermost first. They hold references: a header
    // dropped or replaced by a build lives until the next layout.
    std::vector<boost::intrusive_ptr<QMVAnaGridHeaderBase>> m_rowHeaders;
    std::vector<boost::intrusive_ptr<QMVAnaGridHeaderBase>> m_columnHeaders;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_results;
    boost::intrusive_ptr<QMVAnaGridHeaderTimeBin> m_timeBins;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_trials;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_arenas;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_parameters;
    boost::intrusive_ptr<QMVAnaGridHeaderPin> m_pins;
    boost::intrusive_ptr<QMVAnaGridHeaderStatistics> m_statistics;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_independentVariables;
    boost::intrusive_ptr<QMVAnaGridUnits> m_units;
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_subjects;
    QMVAnaDoc* m_document;
    std::map<LONG, std::string> m_resultNames;
};

// The cells of a range of data positions laid out on the two axes: every field
// of a cell comes from a header on the rows or from one on the columns, so the
// cell of (c, r) is made of the first column's cell of row r and the first
// row's cell of column c, a field taken from the column's cell when it varies
// along the columns. Made with one GetCell per row and per column.
class QMVAnaGridCellTable {
public:
    // Columns firstColumn .. firstColumn + columns - 1 (counted as GetCell counts them) of rows 0 .. rows - 1.
    QMVAnaGridCellTable(const QMVAnaGridHeaderManager& manager, uint32_t firstColumn, uint32_t columns, uint32_t rows);

    // The cell of the range's first column in row r.
    const QMVAnaGridCell& Row(uint32_t r) const { return m_rows[r]; }
    // The cell of the range's column c in row r; GetCell(firstColumn + c, r) gives the same.
    QMVAnaGridCell At(uint32_t c, uint32_t r) const
    {
        const QMVAnaGridCell& column = m_columns[c];
        QMVAnaGridCell cell = m_rows[r];
        if (m_byColumn.result) cell.result = column.result;
        if (m_byColumn.timeBin) cell.timeBin = column.timeBin;
        if (m_byColumn.subject) cell.subject = column.subject;
        if (m_byColumn.arena) cell.arena = column.arena;
        if (m_byColumn.trial) cell.trial = column.trial;
        if (m_byColumn.parameter) cell.parameter = column.parameter;
        if (m_byColumn.pin) cell.pin = column.pin;
        if (m_byColumn.statistic) cell.statistic = column.statistic;
        return cell;
    }
    // Whether the track and result of a cell are those of its row (the same along a row).
    bool IsTrackByRow() const
    {
        return !m_byColumn.result && !m_byColumn.trial && !m_byColumn.arena && !m_byColumn.subject;
    }
    // Whether the parameter, pin and statistic of a cell are those of its column (the same down a column).
    bool IsParameterByColumn() const { return m_parameterByColumn; }

private:
    struct Fields {
        bool result = false, timeBin = false, subject = false, arena = false, trial = false, parameter = false,
             pin = false, statistic = false;
    };
    std::vector<QMVAnaGridCell> m_rows;
    std::vector<QMVAnaGridCell> m_columns;
    Fields m_byColumn;
    bool m_parameterByColumn = true;
};
