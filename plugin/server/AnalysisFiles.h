// CCOMAnalFiles: the report object's file collection as the platform gets it
// from the plug-in object's get_Files. It passes each ISFiles call on,
// unchanged, to the ISFiles it wraps (the plug-in object's own), and keeps that
// object alive while the platform holds the wrapper.
//
//   CComObject<CCOMAnalFiles>* files = nullptr;
//   CComObject<CCOMAnalFiles>::CreateInstance(&files);   // reference count 0
//   files->SetFiles(ownFiles);
//   files->QueryInterface(IID_ISFiles, ...);             // the first reference
//
// QueryInterface answers IUnknown, ISFiles and IDispatch. The object locks the
// COM module while it lives. The thread safety of a forwarded call is that of
// the wrapped object; the wrapper keeps no other state.
#pragma once

#include "atl/atlcom.h"
#include "reportserver/objectmodel.h"

class CCOMAnalFiles : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                      public ATL::IDispatchImpl<ISFiles, &ISFiles::kIID, &LIBID_VantorDepotixLib, 1, 0> {
public:
    BEGIN_COM_MAP(CCOMAnalFiles)
    COM_INTERFACE_ENTRY(ISFiles)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // Wraps files (with a reference); false for null. Called once, right after creation.
    bool SetFiles(ISFiles* files);

    // ISFiles, each passed on to the same place of the wrapped object.
    HRESULT STDMETHODCALLTYPE GetFileInfo(LONG position, BSTR* name, LONG* size) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
    HRESULT STDMETHODCALLTYPE get_TotalSize(LONG* size) override;
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override;
    HRESULT STDMETHODCALLTYPE GetContents(VARIANT file, VARIANT* contents) override;
    HRESULT STDMETHODCALLTYPE Reserved13(LONG value) override;
    HRESULT STDMETHODCALLTYPE Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved) override;
    HRESULT STDMETHODCALLTYPE Delete(VARIANT file) override;

private:
    ATL::CComPtr<ISFiles> m_pFiles;
};
