// The rights of a user, asked through a session (any object) or an info object (its own).
#include "repository/objects.h"

namespace reportserver {

namespace {

class SecurityObject final : public DispatchObject<ISSecurityInfo> {
public:
    static constexpr const char* kName = "ISSecurityInfo";
    SecurityObject(std::shared_ptr<PlatformState> state, LONG userId, std::optional<LONG> objectId)
        : DispatchObject(std::move(state)), userId_(userId), objectId_(objectId)
    {
    }

    HRESULT CheckRight(LONG right, LONG objectId, BSTR, LONG* result) override
    {
        RS_ENTER("CheckRight");
        if (!result) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *result = state_->Allowed(userId_, objectId, right) ? 1 : 0;
        return S_OK;
    }
    HRESULT HasRight(LONG right, VARIANT_BOOL* granted) override
    {
        RS_ENTER("HasRight");
        if (!granted) return E_POINTER;
        if (!objectId_) return E_FAIL;
        std::lock_guard lock(state_->mutex);
        *granted = state_->Allowed(userId_, *objectId_, right) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    LONG userId_;
    std::optional<LONG> objectId_;
};

}  // namespace

CComPtr<ISSecurityInfo> MakeSecurityInfo(std::shared_ptr<PlatformState> state, LONG userId,
                                         std::optional<LONG> objectId)
{
    return Make<ISSecurityInfo, SecurityObject>(std::move(state), userId, objectId);
}

}  // namespace reportserver
