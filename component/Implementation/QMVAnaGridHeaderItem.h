// The items of a grid header: one value of the header's dimension (a result,
// a trial, a bin, a statistic ...) with its label and whether it is checked
// (shown). Items are entries of the host's view-control panel and of the
// header items dialog, reference counted as the host's items are.
#pragma once

#include <string>

#include "framework/QMVZcfViewControl.h"

class QMVAnaGridHeaderBase;

class QMVAnaGridHeaderItemBase : public QMVZcfViewControlItem {
public:
    explicit QMVAnaGridHeaderItemBase(std::string label) : m_label(std::move(label)) {}

    QMVInfsViewControlItemData GetItemData() const override
    {
        return QMVInfsViewControlItemData(m_label, m_checked, false);
    }
    bool OnChecked() override
    {
        SetChecked(true);
        return true;
    }
    bool OnUnchecked() override
    {
        SetChecked(false);
        return true;
    }
    ~QMVAnaGridHeaderItemBase() override = default;

    const std::string& GetLabel() const { return m_label; }
    void SetLabel(const std::string& label) { m_label = label; }
    bool IsChecked() const { return m_checked; }
    // Tells the header holding the item, which keeps its counts of checked items.
    void SetChecked(bool checked);

private:
    friend class QMVAnaGridHeaderBase;

    std::string m_label;
    bool m_checked = true;
    // The header that holds the item (not owned), null outside one.
    QMVAnaGridHeaderBase* m_header = nullptr;
};

template <class T>
class QMVAnaGridHeaderItem : public QMVAnaGridHeaderItemBase {
public:
    QMVAnaGridHeaderItem(std::string label, T value) : QMVAnaGridHeaderItemBase(std::move(label)), m_value(value) {}
    T GetValue() const { return m_value; }

private:
    const T m_value;
};
