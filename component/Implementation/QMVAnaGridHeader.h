// Headers of the results grid: one dimension of the table each (results, time
// bins, trials, arenas, subjects, parameters, pins, statistics, independent
// variables), with its items. A header is also an entry of the view-control
// panel, shown or hidden by the user.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "experiment/QMVPars.h"
#include "framework/QMVZcfViewControl.h"
#include "win/types.h"

class QMVAnaDoc;

class QMVAnaGridHeaderBase : public QMVZcfViewControlItem {
public:
    QMVInfsViewControlItemData GetItemData() const override;

    const std::string& GetTitle() const { return m_title; }
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    int GetPlacement() const { return m_placement; }
    void SetPlacement(int placement) { m_placement = placement; }
    bool HasSettings() const { return m_hasSettings; }

protected:
    QMVAnaGridHeaderBase(std::string title, QMVAnaDoc* document);
    ~QMVAnaGridHeaderBase() override;

    bool m_hasSettings = true;
    QMVAnaDoc* m_document;
    bool m_shown = true;
    std::string m_title;
    int m_placement = 0;
};

template <class T>
class QMVAnaGridHeader : public QMVAnaGridHeaderBase {
public:
    QMVAnaGridHeader(std::string title, QMVAnaDoc* document, T noneValue)
        : QMVAnaGridHeaderBase(std::move(title), document), m_noneValue(noneValue)
    {
    }

protected:
    ~QMVAnaGridHeader() override = default;

    T m_noneValue;
};

class QMVAnaGridHeaderPin : public QMVAnaGridHeader<LONG> {
public:
    QMVAnaGridHeaderPin(std::string title, QMVAnaDoc* document, LONG noneValue, QMVAnaGridHeader<LONG>* parameters,
                        LONG profile);

private:
    QMVAnaGridHeader<LONG>* m_parameters;
    LONG m_profile;
};

class QMVAnaGridHeaderTimeBin : public QMVAnaGridHeader<int64_t> {
public:
    QMVAnaGridHeaderTimeBin(std::string title, QMVAnaDoc* document, int64_t noneValue,
                            boost::intrusive_ptr<QMVAnaGridHeader<LONG>> results);

private:
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_results;
};

class QMVAnaGridHeaderStatistics : public QMVAnaGridHeader<Pars::StatisticsType> {
public:
    QMVAnaGridHeaderStatistics(std::string title, QMVAnaDoc* document);
};
