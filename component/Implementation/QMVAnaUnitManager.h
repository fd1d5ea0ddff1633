// The analysis document's unit registry: the document registers the
// experiment's display units in it; it turns a unit into its text and a
// value into the display unit.
#pragma once

#include <string>

#include "experiment/QMVBaseUnit.h"

class QMVAnaUnitManager : public QMVBaseUnit {
public:
    QMVAnaUnitManager();
    ~QMVAnaUnitManager() override;
};
