// A user's platform session.
#include "repository/objects.h"

namespace reportserver {

namespace {

// Holds a token text chosen when the token is made; later changes to the state's tokens do not
// reach it.
class LogonTokenObject final : public DispatchObject<ISLogonToken> {
public:
    static constexpr const char* kName = "ISLogonToken";
    LogonTokenObject(std::shared_ptr<PlatformState> state, std::u16string text)
        : DispatchObject(std::move(state)), text_(std::move(text))
    {
    }

    HRESULT get_TokenText(BSTR* text) override
    {
        RS_ENTER("get_TokenText");
        return GiveText(text_, text);
    }

private:
    std::u16string text_;
};

// Every call finds the user by the id given at creation, reading the shared state under its mutex.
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
        // The zone text is copied out so that the string lookup, which loads every platform zone
        // string, runs without holding the mutex.
        std::u16string zone;
        {
            std::lock_guard lock(state_->mutex);
            zone = state_->users[userId_].timeZone;
        }
        const std::optional<LONG> id = TimeZoneStringId(zone);
        // An empty zone, or one that matches no platform zone string, gives SI_E_NOT_FOUND and
        // leaves the output untouched.
        if (!id) return SI_E_NOT_FOUND;
        *zoneStringId = *id;
        return S_OK;
    }
    HRESULT get_LogonToken(ISLogonToken** token) override
    {
        RS_ENTER("get_LogonToken");
        if (!token) return E_POINTER;
        // The default is "LT-" plus the decimal user id (user 12 gives "LT-12"). It is used only
        // when logonTokens holds no text for this user.
        std::u16string text = u"LT-" + Decimal(userId_);
        {
            std::lock_guard lock(state_->mutex);
            if (auto it = state_->logonTokens.find(userId_); it != state_->logonTokens.end()) text = it->second;
        }
        *token = Make<ISLogonToken, LogonTokenObject>(state_, std::move(text)).Detach();
        return S_OK;
    }
    HRESULT get_Locale(LCID* locale) override
    {
        RS_ENTER("get_Locale");
        if (!locale) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *locale = state_->users[userId_].locale;
        return S_OK;
    }

private:
    // Answers only IUnknown and ISSession, and hands out the same ISZelmontSession pointer for
    // both.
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
