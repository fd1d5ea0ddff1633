/*
 * Wraps a files object supplied through SetFiles and forwards each call to it unchanged, passing
 * its HRESULT back to the caller.
 */
#include "server/AnalysisFiles.h"

// Without a wrapped object (SetFiles never succeeded) a call answers E_FAIL,
// as every forwarding method of the plug-in does.

bool CCOMAnalFiles::SetFiles(ISFiles* files)
{
    // A null pointer is refused and leaves any previously wrapped object in place; otherwise the
    // new object replaces it, so later calls reach the new one.
    if (!files) return false;
    m_pFiles = files;
    return true;
}

HRESULT CCOMAnalFiles::GetFileInfo(LONG position, BSTR* name, LONG* size)
{
    return m_pFiles ? m_pFiles->GetFileInfo(position, name, size) : E_FAIL;
}

HRESULT CCOMAnalFiles::Reset() { return m_pFiles ? m_pFiles->Reset() : E_FAIL; }

HRESULT CCOMAnalFiles::get_Count(LONG* count) { return m_pFiles ? m_pFiles->get_Count(count) : E_FAIL; }

HRESULT CCOMAnalFiles::get_TotalSize(LONG* size) { return m_pFiles ? m_pFiles->get_TotalSize(size) : E_FAIL; }

HRESULT CCOMAnalFiles::get_Path(BSTR* path) { return m_pFiles ? m_pFiles->get_Path(path) : E_FAIL; }

HRESULT CCOMAnalFiles::GetContents(VARIANT file, VARIANT* contents)
{
    return m_pFiles ? m_pFiles->GetContents(file, contents) : E_FAIL;
}

HRESULT CCOMAnalFiles::Reserved13(LONG value) { return m_pFiles ? m_pFiles->Reserved13(value) : E_FAIL; }

HRESULT CCOMAnalFiles::Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved)
{
    return m_pFiles ? m_pFiles->Add(name, flags, contents, reserved) : E_FAIL;
}

HRESULT CCOMAnalFiles::Delete(VARIANT file) { return m_pFiles ? m_pFiles->Delete(file) : E_FAIL; }
