// The host's view-control panel: a list of entries the user can tick (show)
// or untick (hide), some with a settings button. A component fills it while
// it is active; each entry is a view-control item that answers its label,
// state and settings button and hears the user's clicks.
//
// Headless, the panel is driven through Check and ClickSettings (by the
// entry's label), and the live panels can be found with GetActive.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "general/QMGenRefCount.h"

// What an entry shows.
struct QMVInfsViewControlItemData {
    QMVInfsViewControlItemData() = default;
    QMVInfsViewControlItemData(std::string label, bool checked, bool hasSettings)
        : label(std::move(label)), checked(checked), hasSettings(hasSettings)
    {
    }
    std::string label;
    bool checked = false;
    bool hasSettings = false;
};

class QMVIInfsViewControlItem : public QMIGenRefCount {
public:
    virtual QMVInfsViewControlItemData GetItemData() const = 0;
    // The user ticked or unticked the entry; true when the item took it.
    virtual bool OnChecked() = 0;
    virtual bool OnUnchecked() = 0;
    // The user clicked the entry's settings button; true when something changed.
    virtual bool OnSettingsClicked() = 0;
};

// The base of the framework's items: a reference count and a settings button that does nothing.
class QMVZcfViewControlItem : public QMGenRefCountImpl<QMVIInfsViewControlItem> {
public:
    bool OnSettingsClicked() override { return false; }
};

class QMVZcfActionHandler;

// The framework document's modifier information: whether the document may change its experiment now.
class QMVZcfModifierInfs {
public:
    virtual ~QMVZcfModifierInfs() = default;
    virtual bool IsReadOnly() const { return false; }
};

class QMVZcfViewControl {
public:
    QMVZcfViewControl(QMVZcfActionHandler* actionHandler, const QMVZcfModifierInfs* modifierInfs);
    ~QMVZcfViewControl();
    QMVZcfViewControl(const QMVZcfViewControl&) = delete;
    QMVZcfViewControl& operator=(const QMVZcfViewControl&) = delete;

    // Appends an entry (the panel holds a reference); enabled false shows it greyed.
    // parent and after place it under another entry; null: at the top level, last.
    void AddItem(bool enabled, const boost::intrusive_ptr<QMVIInfsViewControlItem>& item,
                 QMVIInfsViewControlItem* parent, QMVIInfsViewControlItem* after);
    // Drops every entry.
    void Clear();

    struct Entry {
        boost::intrusive_ptr<QMVIInfsViewControlItem> item;
        bool enabled = true;
    };
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    // The first entry with that label, or null.
    QMVIInfsViewControlItem* Find(const std::string& label) const;
    // The user ticks (true) or unticks an entry: its OnChecked or OnUnchecked. False when no entry has the label.
    bool Check(const std::string& label, bool checked);
    // The user clicks an entry's settings button: its OnSettingsClicked. False when no entry has the label.
    bool ClickSettings(const std::string& label);

    QMVZcfActionHandler* GetActionHandler() const { return m_actionHandler; }
    const QMVZcfModifierInfs* GetModifierInfs() const { return m_modifierInfs; }

    // The panel made last of those alive, or null.
    static QMVZcfViewControl* GetActive();

private:
    QMVZcfActionHandler* m_actionHandler;
    const QMVZcfModifierInfs* m_modifierInfs;
    std::vector<Entry> m_entries;
};
