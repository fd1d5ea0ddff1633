// Modules of the host application: each extension library adds its one module
// object to the module manager when it loads and removes it when it unloads;
// the host lets every module register its document templates.
#pragma once

#include <cstddef>
#include <vector>

class QMGenModule {
public:
    QMGenModule() = default;
    virtual ~QMGenModule() = default;
    // Registers the module's document templates with the document and view manager; nothing by default.
    virtual void RegisterDocTemplates() {}
    // Called when the application ends; nothing by default.
    virtual void OnExitInstance() {}

    QMGenModule(const QMGenModule&) = delete;
    QMGenModule& operator=(const QMGenModule&) = delete;
};

class QMGenModuleManager {
public:
    // Adds a module (not owned); false when it is already there or null.
    static bool AddModule(QMGenModule* module);
    // Removes a module; false when it is not there.
    static bool RemoveModule(QMGenModule* module);
    static std::size_t GetModuleCount();
    static std::vector<QMGenModule*> GetModules();
    // Each module's RegisterDocTemplates, in the order the modules were added.
    static void RegisterDocTemplates();
    // Each module's OnExitInstance, in the order the modules were added.
    static void ExitInstance();
};
