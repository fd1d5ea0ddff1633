// The library's entry point for class activation: CoCreateInstance of the
// connection class or of OlapParameterSet finds this library through the
// registry (installed system classes, win/registry.h) and asks it here.
#include "com/serverclass.h"
#include "olapclient/connection.h"
#include "olapclient/parameters.h"

namespace {

constexpr com::ServerClass kClasses[] = {
    {&CLSID_ConnectionUriHelper, &olapclient::CreateConnectionUriHelper},
    {&CLSID_OlapParameterSet, &olapclient::CreateParameterSet},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return com::GetServerClassObject(kClasses, rclsid, riid, ppv);
}
