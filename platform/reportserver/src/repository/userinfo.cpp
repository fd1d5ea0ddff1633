// What the platform knows of a user: locale, name, profile and web settings.
#include "repository/objects.h"

namespace reportserver {

namespace {

// Every call finds the user by the id given at creation; reads of the user's record go through
// User() under the state's mutex.
class UserInfoObject final : public RepositoryObject<ISZelmontUserInfo> {
public:
    static constexpr const char* kName = "ISUserInfo";
    UserInfoObject(std::shared_ptr<PlatformState> state, LONG userId) : RepositoryObject(std::move(state)), userId_(userId) {}

    HRESULT get_Locale(LCID* locale) override
    {
        RS_ENTER("get_Locale");
        if (!locale) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *locale = User().locale;
        return S_OK;
    }
    HRESULT get_UserId(LONG* id) override
    {
        RS_ENTER("get_UserId");
        if (!id) return E_POINTER;
        *id = userId_;
        return S_OK;
    }
    HRESULT get_UserName(BSTR* name) override
    {
        RS_ENTER("get_UserName");
        std::lock_guard lock(state_->mutex);
        return GiveText(User().name, name);
    }
    HRESULT GetSettingValue(BSTR name, BSTR* value) override
    {
        RS_ENTER("GetSettingValue");
        if (!value) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const auto& settings = User().settings;
        auto it = settings.find(FromBstr(name));
        if (it == settings.end()) {
            // A missing setting gives an empty text and S_FALSE, so a caller can tell a missing
            // setting from one set to an empty value (S_OK).
            GiveText(u"", value);
            return S_FALSE;
        }
        return GiveText(it->second, value);
    }

private:
    // The caller must hold state_->mutex for as long as it uses the reference, which points into
    // the shared state.
    const UserData& User() { return state_->users[userId_]; }
    void* Find(REFIID iid) override
    {
        // Answers only IUnknown and ISUserInfo, with the same ISZelmontUserInfo pointer for both.
        if (iid == IUnknown::kIID || iid == ISUserInfo::kIID) return static_cast<ISZelmontUserInfo*>(this);
        return nullptr;
    }
    LONG userId_;
};

}  // namespace

CComPtr<ISZelmontUserInfo> MakeUserInfo(std::shared_ptr<PlatformState> state, LONG userId)
{
    return Make<ISZelmontUserInfo, UserInfoObject>(std::move(state), userId);
}

}  // namespace reportserver
