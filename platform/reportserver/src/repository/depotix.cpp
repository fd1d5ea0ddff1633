// The user's repository: queries, commits, new collections, the plug-in manager.
#include "repository/objects.h"

namespace reportserver {

namespace {

// Bound to one user's id; every method builds its result from the shared platform state and that
// id, so sessions, collections and the plug-in manager handed out here all see the same state.
class DepotixObject final : public DispatchObject<IDepotix> {
public:
    static constexpr const char* kName = "IDepotix";
    DepotixObject(std::shared_ptr<PlatformState> state, LONG userId) : DispatchObject(std::move(state)), userId_(userId)
    {
    }

    HRESULT get_Session(ISZelmontSession** session) override
    {
        RS_ENTER("get_Session");
        if (!session) return E_POINTER;
        *session = MakeSession(state_, userId_).Detach();
        return S_OK;
    }
    HRESULT Query(BSTR text, ISInfoObjects** result) override
    {
        RS_ENTER_TEXT("Query", FromBstr(text));
        if (!result) return E_POINTER;
        *result = nullptr;
        query::ParseResult parsed = query::Parse(FromBstr(text));
        // A text that does not parse is rejected before the state mutex is taken, leaving *result
        // null.
        if (!parsed) return SI_E_QUERY_SYNTAX;
        QueryAnswer answer;
        {
            // The mutex is held only while the query runs over the shared state; the collection
            // object is built after it is released.
            std::lock_guard lock(state_->mutex);
            answer = RunQuery(*state_, userId_, *parsed.query);
        }
        *result = MakeCollection(state_, userId_, std::move(answer.objects), answer.total).Detach();
        return S_OK;
    }
    HRESULT Commit(ISInfoObjects* objects) override
    {
        RS_ENTER("Commit");
        if (!objects) return E_POINTER;
        // The whole collection is committed under this repository's user id; all checks are left
        // to CommitCollection.
        return CommitCollection(objects, userId_);
    }
    HRESULT NewInfoObjects(ISInfoObjects** objects) override
    {
        RS_ENTER("NewInfoObjects");
        if (!objects) return E_POINTER;
        *objects = MakeCollection(state_, userId_, {}, 0).Detach();
        return S_OK;
    }
    HRESULT get_PluginManager(ISPluginManager** manager) override
    {
        RS_ENTER("get_PluginManager");
        if (!manager) return E_POINTER;
        *manager = MakePluginManager(state_).Detach();
        return S_OK;
    }

private:
    // User id passed to every session, collection and commit made here.
    LONG userId_;
};

}  // namespace

CComPtr<IDepotix> MakeDepotix(std::shared_ptr<PlatformState> state, LONG userId)
{
    return Make<IDepotix, DepotixObject>(std::move(state), userId);
}

}  // namespace reportserver
