// The document side of the framework's restrictions decorator: the framework
// asks a component document through it whether the document's data may be
// changed. Of its answers the component supplies the read-only test of the
// experiment, which follows the decorated document's experiment at each call
// (true while no document is set); the component's own logic never forbids
// changes.
//
// The analysis component instantiates it for its document and exports the
// instance (QMVAnaDoc.cpp); the members are defined here, outside the class,
// so that users of the header call the exported instance.
#pragma once

#include "framework/QMVZcfRestrictions.h"

#define QMVANA_EXPORT __attribute__((visibility("default")))

template <class Doc>
class QMVANA_EXPORT QMVZcfComponentRestrictionsDecoratorDoc : public QMVZcfComponentRestrictionsDecoratorBase {
public:
    QMVZcfComponentRestrictionsDecoratorDoc();
    // A copy decorates the same document as its source.
    QMVZcfComponentRestrictionsDecoratorDoc(const QMVZcfComponentRestrictionsDecoratorDoc& other);
    QMVZcfComponentRestrictionsDecoratorDoc& operator=(const QMVZcfComponentRestrictionsDecoratorDoc& other);
    ~QMVZcfComponentRestrictionsDecoratorDoc() override;

    // True while no document is set, else whether the document's experiment cannot be changed.
    bool IsReadOnlyExperimentEx() const override;
    // Always false.
    bool IsReadOnlyLogical() const override;

    // The document to decorate (not owned).
    void InitDecorator(const Doc* document);

private:
    const Doc* m_document;
};

template <class Doc>
QMVZcfComponentRestrictionsDecoratorDoc<Doc>::QMVZcfComponentRestrictionsDecoratorDoc() : m_document(nullptr)
{
}

template <class Doc>
QMVZcfComponentRestrictionsDecoratorDoc<Doc>::QMVZcfComponentRestrictionsDecoratorDoc(
    const QMVZcfComponentRestrictionsDecoratorDoc& other)
    : QMVZcfComponentRestrictionsDecoratorBase(other), m_document(other.m_document)
{
}

template <class Doc>
QMVZcfComponentRestrictionsDecoratorDoc<Doc>& QMVZcfComponentRestrictionsDecoratorDoc<Doc>::operator=(
    const QMVZcfComponentRestrictionsDecoratorDoc& other)
{
    QMVZcfComponentRestrictionsDecoratorBase::operator=(other);
    m_document = other.m_document;
    return *this;
}

template <class Doc>
QMVZcfComponentRestrictionsDecoratorDoc<Doc>::~QMVZcfComponentRestrictionsDecoratorDoc() = default;

template <class Doc>
bool QMVZcfComponentRestrictionsDecoratorDoc<Doc>::IsReadOnlyExperimentEx() const
{
    return m_document == nullptr || m_document->IsReadOnlyExperiment();
}

template <class Doc>
bool QMVZcfComponentRestrictionsDecoratorDoc<Doc>::IsReadOnlyLogical() const
{
    return false;
}

template <class Doc>
void QMVZcfComponentRestrictionsDecoratorDoc<Doc>::InitDecorator(const Doc* document)
{
    m_document = document;
}
