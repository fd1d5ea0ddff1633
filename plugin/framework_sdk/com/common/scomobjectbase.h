// SComObjectBase: the root of the SDK's COM objects. It holds the reference
// count and the object's re-entrant lock (CComObjectRootEx with the
// multi-threaded model: m_critsec, taken through Lock/Unlock or ObjectLock),
// the aggregated free-threaded marshaler of the collection objects, and the
// locale in which the object's calls open their resource-manager thread scope.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "server/SdkTrace.h"
#include "atl/atlcom.h"
#include "com/activation.h"

class SComObjectBase : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel> {
public:
    SComObjectBase() = default;
    virtual ~SComObjectBase() = default;
    SComObjectBase(const SComObjectBase&) = delete;
    SComObjectBase& operator=(const SComObjectBase&) = delete;

    // The object's locale. While it is still 0 (before loading or Initialize)
    // the assumption "m_ObjectLocale!=0" is reported with the class name, and 0 is given.
    LCID GetObjectLocale() const
    {
        if (m_ObjectLocale == 0) {
            const std::string className = ObjectClassName();
            SDK_CHECK(m_ObjectLocale!=0, className.c_str());
        }
        return m_ObjectLocale;
    }

    // The readable name of the object's most derived class.
    std::string ObjectClassName() const
    {
        const char* mangled = typeid(*this).name();
        int status = 0;
        char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = (status == 0 && readable) ? readable : mangled;
        std::free(readable);
        return name;
    }

    // Aggregates a free-threaded marshaler with outer as its controlling
    // IUnknown; the object then answers IMarshal through it.
    HRESULT AggregateFreeThreadedMarshaler(IUnknown* outer)
    {
        return CoCreateFreeThreadedMarshaler(outer, &m_pFreeThreadedMarshaler);
    }

    // Inner IUnknown of the aggregated marshaler; null when none was made.
    ATL::CComPtr<IUnknown> m_pFreeThreadedMarshaler;
    // 0 until loading (or Initialize) sets it.
    LCID m_ObjectLocale = 0;
};
