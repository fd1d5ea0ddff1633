// The GUI library's controls that keep a value for each item: a list view,
// tree view or combo box (Ctrl) whose items carry a running key in their item
// data, with a map from key to value. Keys count from 1 per control (0 is the
// item data of an item without a value) and start again when the mapping is
// cleared. An item without a value gives the mapping's default value.
#pragma once

#include <map>

#include "afxcmn.h"
#include "afxwin.h"

template <class V, class Ctrl>
class QMGuiCtlMapping : public Ctrl {
public:
    explicit QMGuiCtlMapping(V defaultValue = V()) : m_default(defaultValue) {}
    ~QMGuiCtlMapping() override = default;

    // Stores a value for an item (a list or combo index, or a tree item).
    template <class Item>
    void SetItemValue(Item item, const V& value)
    {
        const DWORD_PTR key = ++m_lastKey;
        this->SetItemData(item, key);
        m_values[key] = value;
    }
    // The value of an item, or the default value.
    template <class Item>
    V GetItemValue(Item item) const
    {
        auto it = m_values.find(this->GetItemData(item));
        return it == m_values.end() ? m_default : it->second;
    }
    // Forgets every value (the items keep their keys, which now find nothing).
    void ClearMapping()
    {
        m_values.clear();
        m_lastKey = 0;
    }
    const V& GetDefaultValue() const { return m_default; }

private:
    V m_default;
    DWORD_PTR m_lastKey = 0;
    std::map<DWORD_PTR, V> m_values;
};

// A combo box whose entries keep a value. Whether its drop-down list widens
// itself to its widest entry when it drops down is a setting (on unless switched
// off); headless, the list never drops down.
template <class V>
class QMGuiCtlComboBox : public QMGuiCtlMapping<V, CComboBox> {
public:
    explicit QMGuiCtlComboBox(V defaultValue = V()) : QMGuiCtlMapping<V, CComboBox>(defaultValue) {}

    // Appends an entry; its index.
    int AddEntry(LPCTSTR text, const V& value)
    {
        const int index = this->AddString(text);
        if (index >= 0) this->SetItemValue(index, value);
        return index;
    }
    // Empties the list and its values.
    void ResetEntries()
    {
        this->ResetContent();
        this->ClearMapping();
    }
    // The selected entry's value, or the default value when nothing is selected.
    V GetSelectedValue() const
    {
        const int index = this->GetCurSel();
        return index == CB_ERR ? this->GetDefaultValue() : this->GetItemValue(index);
    }
    // Selects the first entry with the value; nothing selected when none has it. Its index, or CB_ERR.
    int SelectValue(const V& value)
    {
        for (int i = 0; i < this->GetCount(); ++i)
            if (this->GetItemValue(i) == value) return this->SetCurSel(i);
        this->SetCurSel(-1);
        return CB_ERR;
    }
    void SetAutoDropWidth(bool on) { m_autoDropWidth = on; }

private:
    bool m_autoDropWidth = true;
};
