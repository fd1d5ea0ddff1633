// The test hooks of the DOM (com/testhooks.h): a test makes a call of the
// document's objects fail with a chosen HRESULT, and records the calls made.
// A test API only: the header stands beside the published ones, in a directory
// that only the DOM's implementation target gives to what links it (hosts and
// tests), never to a library that compiles against the published headers.
//
// The calls that consult the hooks, each recorded with the text it carries:
//   "IXMLDOMElement::setAttribute"   the attribute's name
//
//   msxml::testing::Faults().FailCall("IXMLDOMElement::setAttribute", E_OUTOFMEMORY);  // the next write fails
//   ... run the code under test ...
//   msxml::testing::Faults().Reset();
//
// Process-wide, off until a test turns it on; thread-safe.
#pragma once

#include "com/testhooks.h"

namespace msxml::testing {

com::TestHooks& Faults();

}  // namespace msxml::testing
