// Enumerations of the host's component framework.
#pragma once

#include "win/types.h"

namespace Zcf {

// Component ids.
enum EComponent : LONG {
    ComponentNone = 0,
    ComponentAnalysis = 14,
};

// Framework actions. 100 to 104 are the view update actions the framework
// sends to a component's views (as the update hint): 100 subscribe, 101
// unsubscribe, 102 to 104 three further view hooks. The others are the types
// of the actions components hand to HandleAction.
enum ZorActions : LONG {
    ActionNone = 0,
    ActionViewSubscribe = 100,
    ActionViewUnsubscribe = 101,
    ActionViewHook1 = 102,
    ActionViewHook2 = 103,
    ActionViewHook3 = 104,
    ActionAnalysisChange = 10190,
    ActionAnalysisDeleteOutput = 10191,
};

}  // namespace Zcf
