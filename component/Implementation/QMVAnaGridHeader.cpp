#include "QMVAnaGridHeader.h"

QMVAnaGridHeaderBase::QMVAnaGridHeaderBase(std::string title, QMVAnaDoc* document)
    : m_document(document), m_title(std::move(title))
{
}

QMVAnaGridHeaderBase::~QMVAnaGridHeaderBase() = default;

QMVInfsViewControlItemData QMVAnaGridHeaderBase::GetItemData() const
{
    return QMVInfsViewControlItemData(m_title, m_shown, m_hasSettings);
}

QMVAnaGridHeaderPin::QMVAnaGridHeaderPin(std::string title, QMVAnaDoc* document, LONG noneValue,
                                         QMVAnaGridHeader<LONG>* parameters, LONG profile)
    : QMVAnaGridHeader<LONG>(std::move(title), document, noneValue), m_parameters(parameters), m_profile(profile)
{
    m_hasSettings = false;
}

QMVAnaGridHeaderTimeBin::QMVAnaGridHeaderTimeBin(std::string title, QMVAnaDoc* document, int64_t noneValue,
                                                 boost::intrusive_ptr<QMVAnaGridHeader<LONG>> results)
    : QMVAnaGridHeader<int64_t>(std::move(title), document, noneValue), m_results(std::move(results))
{
    m_hasSettings = false;
}

QMVAnaGridHeaderStatistics::QMVAnaGridHeaderStatistics(std::string title, QMVAnaDoc* document)
    : QMVAnaGridHeader<Pars::StatisticsType>(std::move(title), document, static_cast<Pars::StatisticsType>(-1))
{
}
