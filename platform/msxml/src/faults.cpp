// The DOM's test hooks (msxml/faults.h).
#include "msxml/faults.h"

namespace msxml::testing {

com::TestHooks& Faults()
{
    static com::TestHooks* hooks = new com::TestHooks;  // never destroyed: objects may outlive static destruction
    return *hooks;
}

}  // namespace msxml::testing
