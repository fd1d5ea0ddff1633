// The files of an info object's working copy.
#include <algorithm>

#include "repository/objects.h"

namespace reportserver {

namespace {

// A view of one working object's file list. Positions start at 1, names match regardless of case,
// and every access takes the state mutex.
class FilesObject final : public DispatchObject<ISFiles> {
public:
    static constexpr const char* kName = "ISFiles";
    FilesObject(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object)
        : DispatchObject(std::move(state)), object_(std::move(object))
    {
    }

    HRESULT GetFileInfo(LONG position, BSTR* name, LONG* size) override
    {
        RS_ENTER("GetFileInfo");
        if (!name || !size) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        auto& files = object_->Data().files;
        // Positions are 1-based: with two files, positions 1 and 2 are valid, while 0 and 3 give
        // E_INVALIDARG.
        if (position < 1 || static_cast<size_t>(position) > files.size()) return E_INVALIDARG;
        *size = static_cast<LONG>(files[position - 1].bytes.size());
        return GiveText(files[position - 1].name, name);
    }
    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        // There is no cursor to rewind; only the entry hook runs.
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(object_->View().files.size());
        return S_OK;
    }
    HRESULT get_TotalSize(LONG* size) override
    {
        RS_ENTER("get_TotalSize");
        if (!size) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        size_t total = 0;
        // Sums the byte counts of all files; the sum is then cast to LONG.
        for (const auto& f : object_->View().files) total += f.bytes.size();
        *size = static_cast<LONG>(total);
        return S_OK;
    }
    HRESULT get_Path(BSTR* path) override
    {
        RS_ENTER("get_Path");
        std::lock_guard lock(state_->mutex);
        return GiveText(u"repository://Input/" + object_->View().Text(kSI_CUID) + u"/", path);
    }
    HRESULT GetContents(VARIANT file, VARIANT* contents) override
    {
        RS_ENTER("GetContents");
        if (!contents) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        FileData* f = Lookup(file);
        if (!f) return E_INVALIDARG;
        return GiveBytes(f->bytes, contents);
    }
    HRESULT Reserved13(LONG) override
    {
        RS_ENTER("Reserved13");
        return E_NOTIMPL;
    }
    // Takes one of two paths. With flag bit 1 set and empty contents, the name is a local path:
    // that file is read now and stored under its own file name. Otherwise the contents must be a
    // byte array or a BSTR, and they are stored under the given name.
    HRESULT Add(VARIANT name, LONG flags, VARIANT contents, LONG) override
    {
        RS_ENTER("Add");
        auto text = TextOf(name);
        if (!text || text->empty()) return E_INVALIDARG;
        if ((flags & 1) && contents.vt == VT_EMPTY) {
            // A local file: read now, stored under its own file name.
            std::vector<BYTE> data;
            // The file is read before any lock is taken; Put takes the lock afterwards.
            if (!ReadWindowsFile(*text, data)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            return Put(FileNameOf(*text), std::move(data));
        }
        if (contents.vt != (VT_ARRAY | VT_UI1) && contents.vt != VT_BSTR) return E_INVALIDARG;
        // Bytes are read where they are; a text is converted to bytes first.
        CComVariant converted;
        // A byte array is read in place; a BSTR gets its array from the conversion below.
        SAFEARRAY* array = contents.vt == VT_BSTR ? nullptr : contents.parray;
        if (contents.vt == VT_BSTR) {
            // converted owns the array made from the text and frees it when it goes out of scope,
            // after the bytes are copied.
            HRESULT hr = VariantChangeType(&converted, &contents, 0, VT_ARRAY | VT_UI1);
            if (FAILED(hr)) return hr;
            array = converted.parray;
        }
        std::vector<BYTE> data;
        if (array) {
            // lo and hi start so that a failed bounds call gives hi - lo + 1 = 0 bytes. Bounds 0
            // to 4 copy 5 bytes, and a null array leaves the data empty.
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(array, 1, &lo);
            SafeArrayGetUBound(array, 1, &hi);
            void* p = nullptr;
            SafeArrayAccessData(array, &p);
            data.assign(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + (hi - lo + 1));
            SafeArrayUnaccessData(array);
        }
        return Put(*text, std::move(data));
    }
    HRESULT Delete(VARIANT file) override
    {
        RS_ENTER("Delete");
        std::lock_guard lock(state_->mutex);
        FileData* f = Lookup(file);
        if (!f) return E_INVALIDARG;
        auto& files = object_->Data().files;
        // The file's index comes from the difference between its pointer and the start of the
        // vector, and it is valid only while the mutex is held.
        files.erase(files.begin() + (f - files.data()));
        object_->changed = true;
        return S_OK;
    }

private:
    // A text VARIANT is always a name, matched regardless of case, and never falls back to a
    // position; an integer is a 1-based position. Callers hold the state mutex.
    FileData* Lookup(const VARIANT& file)
    {
        auto& files = object_->Data().files;
        if (auto name = TextOf(file)) return Named(*name);
        if (auto n = IntegerOf(file))
            if (*n >= 1 && static_cast<size_t>(*n) <= files.size()) return &files[*n - 1];
        return nullptr;
    }
    FileData* Named(std::u16string_view name)
    {
        // Names are compared case-folded, so "Report.RPT" matches "report.rpt"; the first match
        // wins.
        const std::u16string folded = FoldCase(name);
        for (auto& f : object_->Data().files)
            if (FoldCase(f.name) == folded) return &f;
        return nullptr;
    }
    // Stores the bytes under the name, replacing a file of that name.
    HRESULT Put(const std::u16string& name, std::vector<BYTE> data)
    {
        // Put takes the state mutex itself, which is why Add calls it without holding the lock.
        std::lock_guard lock(state_->mutex);
        // Replacing a file keeps the existing entry's name: putting "a.txt" over "A.txt" leaves
        // the name "A.txt" with the new bytes.
        if (FileData* f = Named(name))
            f->bytes = std::move(data);
        else
            object_->Data().files.push_back(FileData{name, std::move(data)});
        // Every add or replacement marks the working copy as changed.
        object_->changed = true;
        return S_OK;
    }
    std::shared_ptr<WorkingObject> object_;
};

}  // namespace

CComPtr<ISFiles> MakeFiles(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object)
{
    return Make<ISFiles, FilesObject>(std::move(state), std::move(object));
}

}  // namespace reportserver
