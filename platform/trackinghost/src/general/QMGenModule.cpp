/*
 * Keeps a process-wide registry of module pointers, guarded by a recursive mutex, and runs module
 * callbacks across it. Null pointers and duplicate pointers are refused. The two broadcast calls
 * take a copy of the list under the lock and then call each module with the lock released. The
 * registry never owns the modules; each one must be removed before it is destroyed.
 */
#include "general/QMGenModule.h"

#include <algorithm>
#include <mutex>

namespace {

struct Modules {
    std::recursive_mutex lock;
    std::vector<QMGenModule*> list;
};

Modules& M()
{
    // Created on first use, so the registry exists no matter when the first module is added during
    // start-up.
    static Modules modules;
    return modules;
}

}  // namespace

bool QMGenModuleManager::AddModule(QMGenModule* module)
{
    std::lock_guard guard(M().lock);
    // Adding the same module twice gives false, and the list keeps one entry for it.
    if (!module || std::find(M().list.begin(), M().list.end(), module) != M().list.end()) return false;
    M().list.push_back(module);
    return true;
}

bool QMGenModuleManager::RemoveModule(QMGenModule* module)
{
    std::lock_guard guard(M().lock);
    auto it = std::find(M().list.begin(), M().list.end(), module);
    // Removing a module that is not registered gives false.
    if (it == M().list.end()) return false;
    M().list.erase(it);
    return true;
}

std::size_t QMGenModuleManager::GetModuleCount()
{
    std::lock_guard guard(M().lock);
    return M().list.size();
}

std::vector<QMGenModule*> QMGenModuleManager::GetModules()
{
    std::lock_guard guard(M().lock);
    // Returns a copy, so callers can walk it while other calls change the registry.
    return M().list;
}

void QMGenModuleManager::RegisterDocTemplates()
{
    // A module may add or remove modules while it registers: walk a copy.
    for (QMGenModule* module : GetModules()) module->RegisterDocTemplates();
}

void QMGenModuleManager::ExitInstance()
{
    // A module removed by an earlier module's callback is still called, because it is in the copy.
    for (QMGenModule* module : GetModules()) module->OnExitInstance();
}
