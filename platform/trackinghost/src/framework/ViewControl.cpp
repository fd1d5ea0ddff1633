/*
 * Stands in for a view-control panel without a window: it keeps its items as a flat, ordered list
 * of entries, each with an enabled flag. Every control adds itself to a process-wide list when it
 * is constructed and leaves it when it is destroyed, so GetActive can hand back the newest one
 * still alive. Check and ClickSettings look up an item by its label and run that item's callback,
 * so the component's reaction to a user action can be driven without a GUI.
 */
#include "framework/QMVZcfViewControl.h"

#include <algorithm>

namespace {
// Holds the live controls in the order they were constructed; it is a function-local static, so it
// already exists when the first constructor runs.
std::vector<QMVZcfViewControl*>& Live()
{
    static std::vector<QMVZcfViewControl*> live;
    return live;
}
}  // namespace

QMVZcfViewControl::QMVZcfViewControl(QMVZcfActionHandler* actionHandler, const QMVZcfModifierInfs* modifierInfs)
    : m_actionHandler(actionHandler), m_modifierInfs(modifierInfs)
{
    Live().push_back(this);
}

QMVZcfViewControl::~QMVZcfViewControl()
{
    // Erase-remove drops every occurrence of this control, so the list never keeps a pointer to a
    // destroyed control.
    Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
}

void QMVZcfViewControl::AddItem(bool enabled, const boost::intrusive_ptr<QMVIInfsViewControlItem>& item,
                                QMVIInfsViewControlItem* parent, QMVIInfsViewControlItem* after)
{
    // A null item is ignored.
    if (!item) return;
    auto at = m_entries.end();
    if (after) {
        // Insertion goes right after the first entry that holds `after`. When `after` is null or
        // is not in the list, the item goes at the end.
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [after](const Entry& e) { return e.item.get() == after; });
        if (found != m_entries.end()) at = found + 1;
    }
    (void)parent;  // the panel is shown flat here
    // Items reach the list in insertion order, and that order is what Find walks.
    m_entries.insert(at, Entry{item, enabled});
}

void QMVZcfViewControl::Clear()
{
    // Items may leave the panel while they are released: take the list first.
    std::vector<Entry> taken;
    // After the swap, m_entries is already empty when the taken entries release their items at the
    // end of this scope, so an item that looks at the panel while it is being released sees it
    // empty.
    taken.swap(m_entries);
}

QMVIInfsViewControlItem* QMVZcfViewControl::Find(const std::string& label) const
{
    // Returns the first item with that label; later items with the same label are never found.
    for (const Entry& entry : m_entries)
        if (entry.item->GetItemData().label == label) return entry.item.get();
    return nullptr;
}

bool QMVZcfViewControl::Check(const std::string& label, bool checked)
{
    // Hold the item across its callback: the component may rebuild the panel from it.
    boost::intrusive_ptr<QMVIInfsViewControlItem> item(Find(label));
    // An unknown label gives false, and no callback runs.
    if (!item) return false;
    if (checked)
        item->OnChecked();
    else
        item->OnUnchecked();
    return true;
}

bool QMVZcfViewControl::ClickSettings(const std::string& label)
{
    boost::intrusive_ptr<QMVIInfsViewControlItem> item(Find(label));
    // As in Check, the intrusive_ptr keeps the item alive during its callback, even if the panel
    // drops it.
    if (!item) return false;
    item->OnSettingsClicked();
    return true;
}

// Returns the control constructed most recently that is still alive, or null when none exists.
QMVZcfViewControl* QMVZcfViewControl::GetActive() { return Live().empty() ? nullptr : Live().back(); }
