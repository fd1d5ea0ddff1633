// Change managers of the general library: subscribers register callbacks under
// a change code and a key; a changer fires the code for the key and every
// callback of that key runs, in the order of registration.
//
// - An entry holds the callbacks of one key under one code (one callback
//   signature per entry type); the manager owns its entries.
// - A manager handle names one registration; the class entries keep, for each
//   owner (the subscribing object), the handles registered for it, so that an
//   owner can leave with one call.
// - Firing nests: a callback may fire again, register, or unregister. A
//   removal asked for while a fire runs blocks the callback at once (no
//   running or nested fire calls it again) and takes place when the outermost
//   fire ends.
// Everything runs on one thread; the managers take no lock.
#pragma once

#include <boost/function.hpp>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "general/QMGenHandleMap.h"
#include "win/types.h"

// The blocked handles of one entry.
class QMGenCmEntryBase {
public:
    virtual ~QMGenCmEntryBase() = default;
    virtual std::size_t GetCallbackCount() const = 0;
    virtual bool Contains(LONG handle) const = 0;
    virtual bool Remove(LONG handle) = 0;
    virtual bool HasCallbacks() const = 0;

    virtual bool IsBlocked(LONG handle) const { return m_blocked.count(handle) != 0; }
    virtual void Block(LONG handle) { m_blocked.insert(handle); }
    virtual void Unblock(LONG handle) { m_blocked.erase(handle); }

private:
    std::set<LONG> m_blocked;
};

// The callbacks of one key under one code.
template <class Key, class Callback>
class QMGenCmEntry : public QMGenCmEntryBase {
public:
    using CallbackMap = QMGenHmHandleMap<LONG, Callback>;

    explicit QMGenCmEntry(const Key& key) : m_key(key) {}
    ~QMGenCmEntry() override { m_callbacks.Clear(); }

    std::size_t GetCallbackCount() const override { return m_callbacks.Size(); }
    bool Contains(LONG handle) const override { return m_callbacks.Contains(handle); }
    bool Remove(LONG handle) override
    {
        Unblock(handle);
        return m_callbacks.Remove(handle);
    }
    bool HasCallbacks() const override { return !m_callbacks.IsEmpty(); }

    LONG Add(const Callback& callback) { return m_callbacks.Add(callback); }
    const Key& GetKey() const { return m_key; }
    const CallbackMap& GetCallbacks() const { return m_callbacks; }

private:
    Key m_key;
    CallbackMap m_callbacks;
};

// For each owner, the manager handles registered for it.
class QMGenCmClassEntries {
public:
    void Add(const void* owner, LONG handle) { m_entries[owner].push_back(handle); }
    // Calls apply with each handle of the owner, in the order they were added.
    template <class Function>
    void Apply(const void* owner, Function apply) const
    {
        auto it = m_entries.find(owner);
        if (it == m_entries.end()) return;
        const std::vector<LONG> handles = it->second;  // apply may change the entries
        for (LONG handle : handles) apply(handle);
    }
    // Drops the owner; false when it had no record.
    bool Remove(const void* owner) { return m_entries.erase(owner) != 0; }
    bool Contains(const void* owner) const { return m_entries.count(owner) != 0; }
    std::vector<LONG> GetHandles(const void* owner) const
    {
        auto it = m_entries.find(owner);
        return it == m_entries.end() ? std::vector<LONG>() : it->second;
    }

private:
    std::map<const void*, std::vector<LONG>> m_entries;
};

template <class Code>
struct QMGenCmChangeManagerData {
    using Entries = std::multimap<Code, QMGenCmEntryBase*>;
    // Where a manager handle's callback is: its entry (when filed) and its entry handle.
    struct Position {
        typename Entries::iterator entry{};
        bool filed = false;
    };
    using Registration = std::pair<Position, LONG>;

    Entries entries;
    QMGenHmHandleMap<LONG, Registration> handles{Registration(Position(), 0)};
    int fireDepth = 0;
    std::set<LONG> pendingRemovals;

    QMGenCmChangeManagerData() = default;
    QMGenCmChangeManagerData(const QMGenCmChangeManagerData&) = delete;
    QMGenCmChangeManagerData& operator=(const QMGenCmChangeManagerData&) = delete;
    ~QMGenCmChangeManagerData()
    {
        Entries taken;
        taken.swap(entries);
        for (auto& [code, entry] : taken) delete entry;
    }
};

template <class Code>
class QMGenCmChangeManager {
public:
    QMGenCmChangeManager() = default;
    virtual ~QMGenCmChangeManager() = default;
    QMGenCmChangeManager(const QMGenCmChangeManager&) = delete;
    QMGenCmChangeManager& operator=(const QMGenCmChangeManager&) = delete;

    // Registers callback under code for key, on behalf of owner; returns the manager handle.
    template <class Signature, class Key>
    LONG Register(Code code, const Key& key, const boost::function<Signature>& callback, const void* owner)
    {
        using Entry = QMGenCmEntry<Key, boost::function<Signature>>;
        auto range = m_data.entries.equal_range(code);
        auto filed = m_data.entries.end();
        for (auto it = range.first; it != range.second; ++it) {
            auto* entry = dynamic_cast<Entry*>(it->second);
            if (entry && entry->GetKey() == key) {
                filed = it;
                break;
            }
        }
        if (filed == m_data.entries.end()) filed = m_data.entries.emplace(code, new Entry(key));
        const LONG entryHandle = static_cast<Entry*>(filed->second)->Add(callback);
        typename Data::Position position;
        position.entry = filed;
        position.filed = true;
        const LONG handle = m_data.handles.Add(typename Data::Registration(position, entryHandle));
        m_classEntries.Add(owner, handle);
        return handle;
    }

    // Removes one registration (at the end of the outermost fire when a fire runs); false when it is unknown.
    bool Unregister(LONG handle)
    {
        if (!m_data.handles.Contains(handle)) return false;
        if (m_data.fireDepth == 0) return RemoveNow(handle);
        typename Data::Registration registration = m_data.handles.Get(handle);
        m_data.pendingRemovals.insert(handle);
        if (registration.first.filed) registration.first.entry->second->Block(registration.second);
        return true;
    }

    // Removes every registration of the owner, then the owner's record; false when it had none.
    bool Unregister(const void* owner)
    {
        m_classEntries.Apply(owner, [this](LONG handle) { Unregister(handle); });
        return m_classEntries.Remove(owner);
    }

    // Calls, in registration order, every unblocked callback of the first entry
    // under code whose key is key and whose callbacks take args.
    template <class Signature, class Key, class... Args>
    void FireWith(Code code, const Key& key, const Args&... args)
    {
        using Entry = QMGenCmEntry<Key, boost::function<Signature>>;
        ++m_data.fireDepth;
        struct DepthGuard {
            QMGenCmChangeManager* manager;
            ~DepthGuard() { manager->EndFire(); }
        } guard{this};
        auto range = m_data.entries.equal_range(code);
        for (auto it = range.first; it != range.second; ++it) {
            auto* entry = dynamic_cast<Entry*>(it->second);
            if (!entry || !(entry->GetKey() == key)) continue;
            // No callback leaves the map while a fire runs; one added now comes
            // after the others and is called in this same walk.
            const auto& callbacks = entry->GetCallbacks();
            for (auto cb = callbacks.Begin(); cb != callbacks.End(); ++cb)
                if (!entry->IsBlocked(cb->first)) cb->second(args...);
            break;
        }
    }

    bool IsFiring() const { return m_data.fireDepth != 0; }
    // The number of entries filed (for tests and the host's own checks).
    std::size_t GetEntryCount() const { return m_data.entries.size(); }
    std::size_t GetRegistrationCount() const { return m_data.handles.Size(); }
    bool IsRegistered(LONG handle) const { return m_data.handles.Contains(handle); }
    // The manager's handle generator, for a test that starts numbering elsewhere.
    QMGenHmHandleGeneratorTidy<LONG>& GetHandleGenerator() { return m_data.handles.GetGenerator(); }
    const QMGenCmClassEntries& GetClassEntries() const { return m_classEntries; }

private:
    using Data = QMGenCmChangeManagerData<Code>;

    bool RemoveNow(LONG handle)
    {
        typename Data::Registration registration;
        if (!m_data.handles.Find(handle, &registration)) return false;
        if (registration.first.filed) {
            auto position = registration.first.entry;
            QMGenCmEntryBase* entry = position->second;
            entry->Remove(registration.second);
            if (!entry->HasCallbacks()) {
                m_data.entries.erase(position);
                delete entry;
            }
        }
        return m_data.handles.Remove(handle);
    }

    void EndFire()
    {
        --m_data.fireDepth;
        if (m_data.fireDepth != 0 || m_data.pendingRemovals.empty()) return;
        std::set<LONG> pending;
        pending.swap(m_data.pendingRemovals);
        for (LONG handle : pending) RemoveNow(handle);
    }

    Data m_data;
    QMGenCmClassEntries m_classEntries;
};
