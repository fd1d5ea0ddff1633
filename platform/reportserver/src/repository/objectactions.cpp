// The desktop actions of an info object's working copy.
#include "repository/objects.h"

namespace reportserver {

namespace {

// The list of desktop actions kept on the working object. Positions here start at 0, unlike the
// 1-based file positions.
class ObjectActions final : public DispatchObject<ISDesktopActions> {
public:
    static constexpr const char* kName = "ISDesktopActions";
    ObjectActions(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object)
        : DispatchObject(std::move(state)), object_(std::move(object))
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(object_->actions.size());
        return S_OK;
    }
    HRESULT GetAction(LONG position, LONG* id, BSTR* name, LONG* number) override
    {
        RS_ENTER("GetAction");
        if (!id || !name || !number) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // With two actions, positions 0 and 1 are valid; 2 or a negative position gives
        // E_INVALIDARG.
        if (position < 0 || static_cast<size_t>(position) >= object_->actions.size()) return E_INVALIDARG;
        const ActionEntry& a = object_->actions[position];
        *id = a.id;
        *number = a.number;
        return GiveText(a.name, name);
    }
    // The reserved methods return E_NOTIMPL without going through the fault hook.
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    // Always appends, so a repeated id adds a second entry. The last argument is ignored, and
    // unlike file and property edits, the working copy is not marked changed.
    HRESULT Add(LONG id, BSTR name, LONG number, LONG) override
    {
        RS_ENTER("Add");
        std::lock_guard lock(state_->mutex);
        object_->actions.push_back(ActionEntry{id, FromBstr(name), number});
        return S_OK;
    }
    HRESULT RemoveAll() override
    {
        RS_ENTER("RemoveAll");
        std::lock_guard lock(state_->mutex);
        // Clears every action on the working object, including any added through other action
        // objects that share it.
        object_->actions.clear();
        return S_OK;
    }

private:
    std::shared_ptr<WorkingObject> object_;
};

}  // namespace

CComPtr<ISDesktopActions> MakeObjectActions(std::shared_ptr<PlatformState> state,
                                            std::shared_ptr<WorkingObject> object)
{
    return Make<ISDesktopActions, ObjectActions>(std::move(state), std::move(object));
}

}  // namespace reportserver
