// A collection of info objects: a query's result, an object's parent collection, or new objects.
#include <algorithm>

#include "repository/objects.h"

namespace reportserver {

namespace {

// Holds shared working objects, a cursor for FetchNext, and the stored objects removed by Delete
// until CommitAs hands them to CommitChanges. total_ is the result count given at construction,
// kept apart from objects_.size(), and moved by one on each AddNewObject, Add and Delete.
class Collection final : public DispatchObject<ISInfoObjects> {
public:
    static constexpr const char* kName = "ISInfoObjects";
    Collection(std::shared_ptr<PlatformState> state, LONG userId, std::vector<std::shared_ptr<WorkingObject>> objects,
               LONG total)
        : DispatchObject(std::move(state)), userId_(userId), objects_(std::move(objects)), total_(total)
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(objects_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, ISInfoObject** object) override
    {
        RS_ENTER("get_Item");
        if (!object) return E_POINTER;
        *object = nullptr;
        std::lock_guard lock(state_->mutex);
        auto at = Position(index);
        if (!at) return DISP_E_BADINDEX;
        *object = Wrap(objects_[*at]).Detach();
        return S_OK;
    }
    HRESULT FetchNext(LONG count, ISInfoObject** objects, LONG* fetched) override
    {
        RS_ENTER("FetchNext");
        // Every slot after the last fetched object is set to null. For example, asking for 5 with
        // 2 left fills 2 objects and 3 nulls, sets fetched to 2, and returns S_FALSE.
        if (count < 1) return E_INVALIDARG;
        if (!objects) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        LONG n = 0;
        while (n < count && cursor_ < objects_.size()) objects[n++] = Wrap(objects_[cursor_++]).Detach();
        for (LONG i = n; i < count; ++i) objects[i] = nullptr;
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        std::lock_guard lock(state_->mutex);
        cursor_ = 0;
        return S_OK;
    }
    HRESULT get_ResultCount(LONG* count) override
    {
        RS_ENTER("get_ResultCount");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = total_;
        return S_OK;
    }
    HRESULT get_Depotix(IDepotix** depotix) override
    {
        RS_ENTER("get_Depotix");
        if (!depotix) return E_POINTER;
        *depotix = MakeDepotix(state_, userId_).Detach();
        return S_OK;
    }
    HRESULT AddNewObject(ISPluginInfo* description, ISInfoObject** object) override
    {
        RS_ENTER("AddNewObject");
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!description) return E_POINTER;
        CComBSTR progId, kind;
        HRESULT hr = description->get_ProgID(&progId);
        if (FAILED(hr)) return hr;
        hr = description->get_Kind(&kind);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(state_->mutex);
        // A new object is marked new and changed, named empty, placed under parent 0 and owned by
        // the collection's user. It takes that user's locale when the user is known.
        auto w = std::make_shared<WorkingObject>();
        w->isNew = true;
        w->changed = true;
        w->Data().properties->Set(kSI_PROGID, CComVariant(progId));
        w->Data().properties->Set(kSI_KIND, CComVariant(kind));
        w->Data().properties->Set(kSI_NAME, CComVariant(u""));
        w->Data().properties->Set(kSI_PARENTID, CComVariant(0L));
        w->Data().properties->Set(kSI_OWNERID, CComVariant(userId_));
        state_->Identify(w->Data());
        auto u = state_->users.find(userId_);
        if (u != state_->users.end()) w->Data().locale = u->second.locale;
        objects_.push_back(w);
        ++total_;
        *object = Wrap(w).Detach();
        return S_OK;
    }
    HRESULT Delete(VARIANT index) override
    {
        RS_ENTER("Delete");
        std::lock_guard lock(state_->mutex);
        auto at = Position(index);
        if (!at) return DISP_E_BADINDEX;
        // A new object that was never stored is simply dropped; a stored one is queued in deleted_
        // for the commit.
        if (!objects_[*at]->isNew) deleted_.push_back(objects_[*at]);
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(*at));
        // Keeps the cursor on the same next object. For example, a cursor of 3 with the item at
        // position 1 deleted becomes 2.
        if (cursor_ > *at) --cursor_;
        --total_;
        return S_OK;
    }

    HRESULT Add(ISInfoObject* object) override
    {
        RS_ENTER("Add");
        if (!object) return E_POINTER;
        // The working object behind the interface is resolved before the lock is taken; an object
        // with none gives E_INVALIDARG.
        std::shared_ptr<WorkingObject> w = WorkingObjectOf(object, *state_);
        if (!w) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        // Adding the same working object twice changes nothing and returns S_FALSE.
        if (std::find(objects_.begin(), objects_.end(), w) != objects_.end()) return S_FALSE;
        objects_.push_back(std::move(w));
        ++total_;
        return S_OK;
    }

    // The commit of this collection by the user's repository.
    HRESULT CommitAs(LONG userId)
    {
        std::lock_guard lock(state_->mutex);
        // CommitChanges receives deleted_ by reference and clears it only when the commit
        // succeeds.
        return CommitChanges(*state_, userId, objects_, deleted_);
    }

private:
    // An integer is a 1-based position, and one out of range gives nothing without trying the
    // other forms. Text is matched against SI_CUID, and an interface against the object's ID.
    std::optional<size_t> Position(const VARIANT& index) const
    {
        if (auto n = IntegerOf(index)) {
            if (*n >= 1 && static_cast<size_t>(*n) <= objects_.size()) return static_cast<size_t>(*n - 1);
            return std::nullopt;
        }
        if (auto cuid = TextOf(index))
            for (size_t i = 0; i < objects_.size(); ++i)
                if (objects_[i]->View().Text(kSI_CUID) == *cuid) return i;
        if ((index.vt == VT_DISPATCH || index.vt == VT_UNKNOWN) && index.punkVal) {
            // The object itself (or an object standing in for it): found by its id.
            CComPtr<ISInfoObject> object;
            // A QueryInterface result is used rather than a cast, so any object answering
            // ISInfoObject is matched by the ID it reports.
            if (FAILED(index.punkVal->QueryInterface(ISInfoObject::kIID, reinterpret_cast<void**>(&object))) || !object)
                return std::nullopt;
            LONG id = 0;
            if (FAILED(object->get_ID(&id))) return std::nullopt;
            for (size_t i = 0; i < objects_.size(); ++i)
                if (objects_[i]->View().Id() == id) return i;
        }
        return std::nullopt;
    }
    CComPtr<ISInfoObject> Wrap(const std::shared_ptr<WorkingObject>& w)
    {
        return MakeInfoObject(state_, userId_, w, CComPtr<ISInfoObjects>(this));
    }

    LONG userId_;
    std::vector<std::shared_ptr<WorkingObject>> objects_;
    std::vector<std::shared_ptr<WorkingObject>> deleted_;
    size_t cursor_ = 0;
    LONG total_;
};

}  // namespace

CComPtr<ISInfoObjects> MakeCollection(std::shared_ptr<PlatformState> state, LONG userId,
                                      std::vector<std::shared_ptr<WorkingObject>> objects, LONG total)
{
    return Make<ISInfoObjects, Collection>(std::move(state), userId, std::move(objects), total);
}

HRESULT CommitCollection(ISInfoObjects* objects, LONG userId)
{
    // Only a Collection made by MakeCollection can be committed; any other ISInfoObjects gives
    // E_INVALIDARG.
    auto* collection = dynamic_cast<Collection*>(objects);
    if (!collection) return E_INVALIDARG;
    return collection->CommitAs(userId);
}

}  // namespace reportserver
