// A user's platform session.
#include "repository/objects.h"

namespace reportserver {

namespace {

class SessionObject final : public RepositoryObject<ISZelmontSession> {
public:
    static constexpr const char* kName = "ISSession";
    SessionObject(std::shared_ptr<PlatformState> state, LONG userId) : RepositoryObject(std::move(state)), userId_(userId) {}

    HRESULT get_UserInfo(ISUserInfo** userInfo) override
    {
        RS_ENTER("get_UserInfo");
        if (!userInfo) return E_POINTER;
        *userInfo = MakeUserInfo(state_, userId_).Detach();
        return S_OK;
    }
    HRESULT get_SecurityInfo(ISSecurityInfo** security) override
    {
        RS_ENTER("get_SecurityInfo");
        if (!security) return E_POINTER;
        *security = MakeSecurityInfo(state_, userId_, std::nullopt).Detach();
        return S_OK;
    }
    HRESULT get_UserName(BSTR* name) override
    {
        RS_ENTER("get_UserName");
        std::lock_guard lock(state_->mutex);
        return GiveText(state_->users[userId_].name, name);
    }
    HRESULT get_TimeZone(LONG* zoneStringId) override
    {
        RS_ENTER("get_TimeZone");
        if (!zoneStringId) return E_POINTER;
        std::u16string zone;
        {
            std::lock_guard lock(state_->mutex);
            zone = state_->users[userId_].timeZone;
        }
        const std::optional<LONG> id = TimeZoneStringId(zone);
        if (!id) return SI_E_NOT_FOUND;
        *zoneStringId = *id;
        return S_OK;
    }

private:
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == ISSession::kIID) return static_cast<ISZelmontSession*>(this);
        return nullptr;
    }
    LONG userId_;
};

}  // namespace

CComPtr<ISZelmontSession> MakeSession(std::shared_ptr<PlatformState> state, LONG userId)
{
    return Make<ISZelmontSession, SessionObject>(std::move(state), userId);
}

}  // namespace reportserver
