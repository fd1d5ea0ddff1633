// The analysis component's change manager: the document owns one for its
// whole life. Through it travel the component's own notifications (1001
// headers changed, 1002 calculation complete, keyed by the document, callbacks
// without arguments); through its helpers the document subscribes to the
// host's service notifications and the export tells the host's component
// change manager what it wrote.
#pragma once

#include <boost/function.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "experiment/Expbs.h"
#include "framework/QMVZcfCmChangeManagers.h"

namespace Ana {

enum Cm : LONG {
    CmHeadersChanged = 1001,
    CmCalculationComplete = 1002,
};

}  // namespace Ana

class QMVAnaDoc;

class QMVAnaCmChangeManager : public QMVZcfCmComponentChangeManager<Ana::Cm> {
public:
    using Base = QMVZcfCmComponentChangeManager<Ana::Cm>;
    using Callback = boost::function<void()>;

    explicit QMVAnaCmChangeManager(const QMVExperiment* experiment);
    ~QMVAnaCmChangeManager() override;

    // Registers a callback under code for the document, on behalf of owner; the manager handle.
    LONG Register(Ana::Cm code, QMVAnaDoc* document, const Callback& callback, const void* owner);
    // Removes one registration; false when it is not (or no longer) registered.
    bool Unregister(LONG handle);
    // Removes every registration of the owner, then the owner; false when the owner had no record.
    bool Unregister(const void* owner);
    void Fire(Ana::Cm code, QMVAnaDoc* document);
    void NotifyHeadersChanged(QMVAnaDoc* document) { Fire(Ana::CmHeadersChanged, document); }
    void NotifyCalculationComplete(QMVAnaDoc* document) { Fire(Ana::CmCalculationComplete, document); }

    // Registers a member function of the document, bound to it, with the host's
    // service change manager under Code for (this manager's experiment, Service),
    // the document being the owner. The callback takes one of the host's four
    // signatures: (handle, hint); (); (list of (handle, hint)); (settings kind).
    template <LONG Code, Expbs::Srv Service, class Document, class... Arguments>
    LONG RegisterService(void (Document::*callback)(Arguments...), Document* document)
    {
        using Signature = void(Arguments...);
        static_assert(std::is_same_v<Signature, QMVZcfCmSrvChangeManager::HandleHintSignature> ||
                          std::is_same_v<Signature, QMVZcfCmSrvChangeManager::NoArgumentSignature> ||
                          std::is_same_v<Signature, QMVZcfCmSrvChangeManager::HandleHintListSignature> ||
                          std::is_same_v<Signature, QMVZcfCmSrvChangeManager::SettingsSignature>,
                      "not one of the host's notification signatures");
        boost::function<Signature> bound = [callback, document](Arguments... arguments) {
            (document->*callback)(std::forward<Arguments>(arguments)...);
        };
        return GetSrvChangeManager()->template Register<Signature>(
            Code, QMVZcfCmSrvChangeManager::Key(GetExperiment(), Service), bound, document);
    }
};
