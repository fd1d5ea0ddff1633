// Categories and their documents: the category bags of a document, a
// category's document list (get_Documents), the memberships a commit writes and
// those that wait for their object, and the repository's batch size.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "reportserver/categories.h"
#include "repository/objects.h"

namespace reportserver {

namespace {

constexpr const char16_t* kTotal = u"SI_TOTAL";

// The 1-based number of a list entry's name ("1", "2", ...), or nothing.
std::optional<std::size_t> EntryNumber(std::u16string_view name)
{
    if (name.empty() || name.size() > 9 || name[0] == u'0') return std::nullopt;
    std::size_t n = 0;
    for (const char16_t c : name) {
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - u'0');
    }
    return n;
}

std::optional<LONG> LongValue(const VARIANT& value)
{
    CComVariant v;
    if (FAILED(VariantChangeType(&v, &value, 0, VT_I4))) return std::nullopt;
    return v.lVal;
}

// The entries of a list bag in one pass over its properties: every numbered
// entry by its number.
std::unordered_map<std::size_t, const PropertyData*> Entries(const BagData& bag)
{
    std::unordered_map<std::size_t, const PropertyData*> entries;
    for (const PropertyData& p : bag.properties)
        if (auto n = EntryNumber(p.name)) entries.emplace(*n, &p);
    return entries;
}

// The ids of entries 1 .. SI_TOTAL of the object's bag (none without SI_TOTAL).
void AppendListed(const ObjectData& object, std::u16string_view bagName, std::vector<LONG>& ids)
{
    const PropertyData* property = object.properties->Find(bagName);
    if (!property || !property->bag) return;
    const PropertyData* total = property->bag->Find(kTotal);
    const std::optional<LONG> count = total ? LongValue(total->value) : std::nullopt;
    if (!count || *count < 1) return;
    const auto entries = Entries(*property->bag);
    for (std::size_t n = 1; n <= static_cast<std::size_t>(*count); ++n) {
        auto it = entries.find(n);
        if (it == entries.end()) continue;
        if (auto id = LongValue(it->second->value)) ids.push_back(*id);
    }
}

const char16_t* BagOf(const ObjectData& category)
{
    return IsPersonalCategory(category) ? kSI_PERSONAL_CATEGORIES : kSI_CORPORATE_CATEGORIES;
}

// Adds the categories to the object's bag in order, each unless it is listed
// there already, in one pass over the bag. The list is the run of entries 1, 2,
// ... up to the first number missing; a new entry takes that number, and the
// run then goes on over any entries after it.
void AddToBag(ObjectData& object, const char16_t* bagName, const std::vector<LONG>& categoryIds)
{
    BagData& bag = object.properties->Nested(bagName, kPropertyFlagBag);
    bag.totalName = kTotal;
    // The entries' values, read before new entries move the bag's properties.
    std::unordered_map<std::size_t, std::optional<LONG>> values;
    for (const auto& [number, property] : Entries(bag)) values.emplace(number, LongValue(property->value));
    std::unordered_set<LONG> listed;
    std::size_t count = 0;
    auto extendRun = [&] {
        for (auto it = values.find(count + 1); it != values.end(); it = values.find(count + 1)) {
            if (it->second) listed.insert(*it->second);
            ++count;
        }
    };
    extendRun();
    std::optional<std::size_t> last;
    for (const LONG categoryId : categoryIds) {
        if (!listed.insert(categoryId).second) continue;
        PropertyData entry;
        entry.name = Decimal(static_cast<long long>(count + 1));
        entry.value = categoryId;
        bag.properties.push_back(std::move(entry));
        last = ++count;
        extendRun();
    }
    if (last) bag.Set(kTotal, CComVariant(static_cast<LONG>(*last)));
}

// Makes the stored objects members of the stored categories, in order: each
// document's bags are written once for all of its memberships. Gives the
// memberships (category, document) whose category or document is not stored.
std::vector<std::pair<LONG, LONG>> JoinAll(PlatformState& state, const std::vector<std::pair<LONG, LONG>>& memberships)
{
    std::vector<std::pair<LONG, LONG>> missing;
    // (document, personal tree) -> the categories to add to that bag, in order.
    std::map<std::pair<LONG, bool>, std::vector<LONG>> joins;
    for (const auto& [categoryId, documentId] : memberships) {
        auto category = state.objects.find(categoryId);
        if (category == state.objects.end() || !state.objects.count(documentId)) {
            missing.emplace_back(categoryId, documentId);
            continue;
        }
        joins[{documentId, IsPersonalCategory(category->second)}].push_back(categoryId);
    }
    for (const auto& [bag, categoryIds] : joins) {
        ObjectData& document = state.objects.at(bag.first);
        state.OwnProperties(document);  // working copies handed out keep what they saw
        AddToBag(document, bag.second ? kSI_PERSONAL_CATEGORIES : kSI_CORPORATE_CATEGORIES, categoryIds);
    }
    return missing;
}

// The ids of the stored objects that belong to the category.
std::vector<LONG> StoredDocuments(const PlatformState& state, const ObjectData& category)
{
    const LONG id = category.Id();
    const char16_t* bag = BagOf(category);
    std::vector<LONG> documents;
    for (const auto& [documentId, object] : state.objects) {
        std::vector<LONG> listed;
        AppendListed(object, bag, listed);
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) documents.push_back(documentId);
    }
    return documents;
}

// A category's documents: those stored when the list was handed out and those
// added to the category's working copy since.
class DocumentList final : public DispatchObject<ISObjectRelativeIDs> {
public:
    static constexpr const char* kName = "ISObjectRelativeIDs";
    DocumentList(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> category,
                 std::vector<LONG> stored)
        : DispatchObject(std::move(state)), category_(std::move(category)), stored_(std::move(stored))
    {
    }

    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        cursor_ = 0;
        return S_OK;
    }
    HRESULT Skip(ULONG count) override
    {
        RS_ENTER("Skip");
        std::lock_guard lock(state_->mutex);
        const std::size_t size = Ids().size();
        cursor_ = std::min<std::size_t>(size, cursor_ + count);
        return cursor_ < size ? S_OK : S_FALSE;
    }
    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(Ids().size());
        return S_OK;
    }
    HRESULT _NewEnum(IUnknown** enumerator) override
    {
        RS_ENTER("_NewEnum");
        if (!enumerator) return E_POINTER;
        *enumerator = nullptr;
        return E_NOTIMPL;
    }
    // Taking documents out of a category is not part of this repository.
    HRESULT Delete(VARIANT) override
    {
        RS_ENTER("Delete");
        return E_NOTIMPL;
    }
    HRESULT Clear() override
    {
        RS_ENTER("Clear");
        return E_NOTIMPL;
    }
    HRESULT Next(LONG celt, LONG* elements, LONG* fetched) override
    {
        RS_ENTER("Next");
        if (celt < 0) return E_INVALIDARG;
        if (!elements && celt > 0) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const std::vector<LONG> ids = Ids();
        LONG n = 0;
        while (n < celt && cursor_ < ids.size()) elements[n++] = ids[cursor_++];
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT get_Item(VARIANT index, LONG* element) override
    {
        RS_ENTER("get_Item");
        if (!element) return E_POINTER;
        const std::optional<LONG> n = IntegerOf(index);
        std::lock_guard lock(state_->mutex);
        const std::vector<LONG> ids = Ids();
        if (!n || *n < 1 || static_cast<std::size_t>(*n) > ids.size()) return DISP_E_BADINDEX;
        *element = ids[static_cast<std::size_t>(*n - 1)];
        return S_OK;
    }
    HRESULT Clone(ISObjectRelativeIDs** clone) override
    {
        RS_ENTER("Clone");
        if (!clone) return E_POINTER;
        *clone = Make<ISObjectRelativeIDs, DocumentList>(state_, category_, stored_).Detach();
        return S_OK;
    }
    HRESULT Add(LONG id) override
    {
        RS_ENTER("Add");
        if (id <= 0) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        const std::vector<LONG> ids = Ids();
        if (std::binary_search(ids.begin(), ids.end(), id)) return SI_E_DUPLICATE_VALUE;
        category_->addedDocuments.push_back(id);
        category_->changed = true;
        return S_OK;
    }

private:
    void* Find(REFIID iid) override
    {
        if (iid == ISObjectRelatives::kIID) return static_cast<ISObjectRelativeIDs*>(this);
        return DispatchObject::Find(iid);
    }
    // Ascending, each id once. Called with the state's lock held.
    std::vector<LONG> Ids() const
    {
        std::vector<LONG> ids = stored_;
        ids.insert(ids.end(), category_->addedDocuments.begin(), category_->addedDocuments.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    std::shared_ptr<WorkingObject> category_;
    std::vector<LONG> stored_;
    std::size_t cursor_ = 0;
};

}  // namespace

bool IsCorporateCategory(const ObjectData& object) { return object.Text(kSI_KIND) == kCorporateCategoryKind; }

bool IsPersonalCategory(const ObjectData& object) { return object.Text(kSI_KIND) == kPersonalCategoryKind; }

std::vector<LONG> CategoryIdsOf(const ObjectData& object)
{
    std::vector<LONG> ids;
    AppendListed(object, kSI_CORPORATE_CATEGORIES, ids);
    AppendListed(object, kSI_PERSONAL_CATEGORIES, ids);
    return ids;
}

CComPtr<ISObjectRelativeIDs> MakeCategoryDocuments(std::shared_ptr<PlatformState> state,
                                                   std::shared_ptr<WorkingObject> category)
{
    std::vector<LONG> stored;
    {
        std::lock_guard lock(state->mutex);
        stored = StoredDocuments(*state, category->View());
    }
    return Make<ISObjectRelativeIDs, DocumentList>(std::move(state), std::move(category), std::move(stored));
}

HRESULT CheckAddedDocuments(const PlatformState& state, const std::vector<std::shared_ptr<WorkingObject>>& objects)
{
    for (const auto& w : objects)
        for (const LONG id : w->addedDocuments)
            if (!state.objects.count(id)) return SI_E_NOT_FOUND;
    return S_OK;
}

// Takes the memberships that wait for the stored object of that id out of the waiting ones.
void TakePending(PlatformState& state, LONG id, std::vector<std::pair<LONG, LONG>>& memberships)
{
    if (!state.objects.count(id)) return;
    auto [first, last] = state.pendingMemberships.equal_range(id);
    for (auto it = first; it != last; ++it) memberships.emplace_back(it->second, id);
    state.pendingMemberships.erase(first, last);
}

void WriteMemberships(PlatformState& state, const std::vector<std::shared_ptr<WorkingObject>>& objects)
{
    std::vector<std::pair<LONG, LONG>> memberships;
    for (const auto& w : objects) {
        const LONG id = w->View().Id();
        for (const LONG document : w->addedDocuments) memberships.emplace_back(id, document);
        w->addedDocuments.clear();
        TakePending(state, id, memberships);
    }
    JoinAll(state, memberships);
}

void ApplyPendingMemberships(PlatformState& state, LONG id)
{
    std::vector<std::pair<LONG, LONG>> memberships;
    TakePending(state, id, memberships);
    JoinAll(state, memberships);
}

bool Platform::AddMembership(LONG categoryId, LONG documentId) { return AddMemberships({{categoryId, documentId}}); }

bool Platform::AddMemberships(const std::vector<std::pair<LONG, LONG>>& memberships)
{
    std::lock_guard lock(state_->mutex);
    bool kept = true;
    std::vector<std::pair<LONG, LONG>> joins;
    joins.reserve(memberships.size());
    for (const auto& membership : memberships) {
        auto category = state_->objects.find(membership.first);
        if (category == state_->objects.end() ||
            (!IsCorporateCategory(category->second) && !IsPersonalCategory(category->second)))
            kept = false;
        else
            joins.push_back(membership);
    }
    // The category is stored: what misses is the document, and the membership waits for it.
    for (const auto& [categoryId, documentId] : JoinAll(*state_, joins))
        state_->pendingMemberships.emplace(documentId, categoryId);
    return kept;
}

void Platform::SetBatchSize(std::optional<std::size_t> objects)
{
    std::lock_guard lock(state_->mutex);
    state_->batchSize = objects;
}

}  // namespace reportserver
