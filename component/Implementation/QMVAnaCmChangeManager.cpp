#include "QMVAnaCmChangeManager.h"

QMVAnaCmChangeManager::QMVAnaCmChangeManager(const QMVExperiment* experiment) : Base(experiment) {}

// The base destroys the class entries, then every entry still filed with its
// callbacks, then the pending removals and the handle map.
QMVAnaCmChangeManager::~QMVAnaCmChangeManager() = default;

LONG QMVAnaCmChangeManager::Register(Ana::Cm code, QMVAnaDoc* document, const Callback& callback, const void* owner)
{
    return Base::Register<void()>(code, document, callback, owner);
}

bool QMVAnaCmChangeManager::Unregister(LONG handle) { return Base::Unregister(handle); }

bool QMVAnaCmChangeManager::Unregister(const void* owner) { return Base::Unregister(owner); }

void QMVAnaCmChangeManager::Fire(Ana::Cm code, QMVAnaDoc* document) { FireWith<void()>(code, document); }
