// The rights of a user, asked through a session (any object) or an info object (its own).
#include "repository/objects.h"

namespace reportserver {

namespace {

// The id of an object key "#" + decimal digits.
std::optional<LONG> IdOfKey(std::u16string_view key)
{
    // Accepts "#" followed by 1 to 10 characters, each a decimal digit. For example, "#29" gives
    // 29, while "#", "#-1" and "#12a" give nothing. Ten digits can reach 9999999999, so the sum is
    // built in a long long and range-checked below.
    if (key.size() < 2 || key.size() > 11 || key[0] != u'#') return std::nullopt;
    long long id = 0;
    for (const char16_t c : key.substr(1)) {
        if (c < u'0' || c > u'9') return std::nullopt;
        id = id * 10 + (c - u'0');
    }
    // Refuses a value that does not fit a LONG: "#2147483648" is refused and "#2147483647" is
    // kept.
    if (id > 0x7FFFFFFF) return std::nullopt;
    return static_cast<LONG>(id);
}

// Answers rights questions for one user. With an object id (an info object's own), HasRight works;
// without one (a session's), only CheckRight can answer.
class SecurityObject final : public DispatchObject<ISSecurityInfo> {
public:
    static constexpr const char* kName = "ISSecurityInfo";
    SecurityObject(std::shared_ptr<PlatformState> state, LONG userId, std::optional<LONG> objectId)
        : DispatchObject(std::move(state)), userId_(userId), objectId_(objectId)
    {
    }

    HRESULT CheckRight(LONG right, BSTR objectKey, BSTR, LONG* result) override
    {
        RS_ENTER("CheckRight");
        if (!result) return E_POINTER;
        // The key names the object to ask about; a key of any other form than "#" plus digits
        // gives E_INVALIDARG, before the state is locked.
        const std::optional<LONG> objectId = IdOfKey(FromBstr(objectKey));
        if (!objectId) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        *result = state_->Allowed(userId_, *objectId, right) ? 1 : 0;
        return S_OK;
    }
    HRESULT HasRight(LONG right, VARIANT_BOOL* granted) override
    {
        RS_ENTER("HasRight");
        if (!granted) return E_POINTER;
        // E_FAIL for a security info made without an object, such as the one a session hands out.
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
