// The tracking component's entry into the host application: the library's
// entry point sets the library up as an MFC extension module and announces
// its one module object to the host's module manager; when the host asks, the
// module registers the analysis document template (component id 14).
#pragma once

#include "general/QMGenModule.h"

class QMVAnaModule : public QMGenModule {
public:
    QMVAnaModule() = default;
    ~QMVAnaModule() override = default;
    // Registers the analysis document template with the host's document and view manager.
    void RegisterDocTemplates() override;
};
