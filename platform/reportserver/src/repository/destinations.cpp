// Destination plug-ins and the options of a schedule's destination: the
// plug-in of a kind takes a destination's options (CopyToPlugin) and shows them
// through the options interface of its kind.
#include <algorithm>

#include "repository/scheduling.h"

namespace reportserver {

namespace {

// A list of texts read from a cursor (destination files, e-mail addresses).
// Each interface's list below answers the one call that interface has besides
// FetchNext (Reset, get_Count).
template <class I>
class TextListObject : public DispatchObject<I> {
    using Base = DispatchObject<I>;

public:
    // The name is the interface name given to the fault hooks; callers pass string literals, since
    // only the pointer is kept.
    TextListObject(std::shared_ptr<PlatformState> state, const char* name, std::vector<std::u16string> texts)
        : Base(std::move(state)), name_(name), texts_(std::move(texts))
    {
    }

    // Copies up to count texts, starting at the cursor, into the caller's array and moves the
    // cursor past them. With three texts and count 2, the first call fetches two and returns S_OK;
    // the next fetches one, sets texts[1] to null and returns S_FALSE; after that every call
    // fetches none and returns S_FALSE.
    HRESULT FetchNext(LONG count, BSTR* texts, LONG* fetched) override
    {
        // Any result other than S_OK from the fault hook is returned at once, before the arguments
        // are checked.
        if (HRESULT hr = this->state_->faults.Enter(name_, "FetchNext"); hr != S_OK) return hr;
        if (count < 1) return E_INVALIDARG;
        if (!texts) return E_POINTER;
        // The cursor has its own mutex, so this list never needs the platform state's mutex.
        std::lock_guard lock(cursorMutex_);
        LONG n = 0;
        for (; n < count && cursor_ < texts_.size(); ++n, ++cursor_) {
            texts[n] = SysAllocStringLen(texts_[cursor_].data(), static_cast<UINT>(texts_[cursor_].size()));
            if (!texts[n]) {
                // The strings already allocated by this call are freed before the failure is
                // reported.
                for (LONG i = 0; i < n; ++i) SysFreeString(texts[i]);
                return E_OUTOFMEMORY;
            }
        }
        // Slots past the last text fetched are set to null, so the caller's whole array holds
        // either a string or null.
        for (LONG i = n; i < count; ++i) texts[i] = nullptr;
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

protected:
    // Moves the cursor back to the first text. Only DestinationFilesObject exposes this, through
    // Reset.
    HRESULT ResetCursor()
    {
        if (HRESULT hr = this->state_->faults.Enter(name_, "Reset"); hr != S_OK) return hr;
        std::lock_guard lock(cursorMutex_);
        cursor_ = 0;
        return S_OK;
    }
    // Reports every text, wherever the cursor is. texts_ is read without the cursor mutex; it is
    // only set in the constructor.
    HRESULT CountTexts(LONG* count)
    {
        if (HRESULT hr = this->state_->faults.Enter(name_, "get_Count"); hr != S_OK) return hr;
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(texts_.size());
        return S_OK;
    }

private:
    const char* name_;
    std::vector<std::u16string> texts_;
    std::mutex cursorMutex_;
    // Index of the next text to hand out; it equals texts_.size() once the list is used up.
    std::size_t cursor_ = 0;
};

class DestinationFilesObject final : public TextListObject<ISDestinationFiles> {
public:
    using TextListObject::TextListObject;
    HRESULT Reset() override { return ResetCursor(); }
};

class AddressListObject final : public TextListObject<ISAddressList> {
public:
    using TextListObject::TextListObject;
    HRESULT get_Count(LONG* count) override { return CountTexts(count); }
};

// The recipient ids of a managed destination, indexed from 1 through get_Item.
class RecipientIdsObject final : public DispatchObject<ISRecipientIds> {
public:
    static constexpr const char* kName = "ISRecipientIds";
    RecipientIdsObject(std::shared_ptr<PlatformState> state, std::vector<LONG> ids)
        : DispatchObject(std::move(state)), ids_(std::move(ids))
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(ids_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, LONG* id) override
    {
        RS_ENTER("get_Item");
        if (!id) return E_POINTER;
        const std::optional<LONG> position = IntegerOf(index);
        // The index must be an integer from 1 to the count. With ids {7, 9}, index 2 gives 9,
        // while 0, 3 or a non-integer VARIANT gives DISP_E_BADINDEX.
        if (!position || *position < 1 || static_cast<std::size_t>(*position) > ids_.size()) return DISP_E_BADINDEX;
        *id = ids_[static_cast<std::size_t>(*position - 1)];
        return S_OK;
    }

private:
    std::vector<LONG> ids_;
};

// The options of one schedule as a plug-in shows them: the object answers the
// options interface of the plug-in's kind (none for another kind).
class ScheduleOptionsObject final
    : public WithoutTypeInfo<RepositoryObject<ISFtpOptions, ISSmtpOptions, ISDiskOptions, ISManagedOptions>> {
    using Base = WithoutTypeInfo<RepositoryObject<ISFtpOptions, ISSmtpOptions, ISDiskOptions, ISManagedOptions>>;

public:
    // Holds its own copy of the options and the kind text that Find matches against the
    // destination kinds.
    ScheduleOptionsObject(std::shared_ptr<PlatformState> state, std::u16string kind, DestinationOptions options)
        : Base(std::move(state)), kind_(std::move(kind)), options_(std::move(options))
    {
    }

    // FTP and disk.
    HRESULT get_ServerName(BSTR* name) override
    {
        // This local kName is the one in scope for RS_ENTER here, naming the interface this method
        // belongs to rather than a class-wide name.
        static constexpr const char* kName = "ISFtpOptions";
        RS_ENTER("get_ServerName");
        return GiveText(options_.serverName, name);
    }
    HRESULT get_DestinationFiles(ISDestinationFiles** files) override
    {
        // FTP and disk options share this method, so the fault hook is given the interface name
        // that matches the kind.
        if (HRESULT hr = state_->faults.Enter(OptionsName(), "get_DestinationFiles"); hr != S_OK) return hr;
        if (!files) return E_POINTER;
        *files = Make<ISDestinationFiles, DestinationFilesObject>(state_, "ISDestinationFiles", options_.files).Detach();
        return S_OK;
    }
    // E-mail.
    HRESULT get_FirstAddressList(ISAddressList** addresses) override
    {
        static constexpr const char* kName = "ISSmtpOptions";
        RS_ENTER("get_FirstAddressList");
        // First and second address lists are separate vectors in the options; each call makes a
        // new list over a copy.
        return GiveAddresses(options_.firstAddresses, addresses);
    }
    HRESULT get_SecondAddressList(ISAddressList** addresses) override
    {
        static constexpr const char* kName = "ISSmtpOptions";
        RS_ENTER("get_SecondAddressList");
        return GiveAddresses(options_.secondAddresses, addresses);
    }
    HRESULT get_Subject(BSTR* subject) override
    {
        static constexpr const char* kName = "ISSmtpOptions";
        RS_ENTER("get_Subject");
        return GiveText(options_.subject, subject);
    }
    // Inbox.
    HRESULT get_Recipients(ISRecipientIds** recipients) override
    {
        static constexpr const char* kName = "ISManagedOptions";
        RS_ENTER("get_Recipients");
        if (!recipients) return E_POINTER;
        *recipients = Make<ISRecipientIds, RecipientIdsObject>(state_, options_.recipients).Detach();
        return S_OK;
    }
    HRESULT get_Flag(LONG* flag) override
    {
        static constexpr const char* kName = "ISManagedOptions";
        RS_ENTER("get_Flag");
        if (!flag) return E_POINTER;
        *flag = options_.flag;
        return S_OK;
    }

private:
    // The disk kind gives "ISDiskOptions"; any other kind gives "ISFtpOptions".
    const char* OptionsName() const { return kind_ == kDiskDestinationKind ? "ISDiskOptions" : "ISFtpOptions"; }
    HRESULT GiveAddresses(const std::vector<std::u16string>& texts, ISAddressList** addresses)
    {
        if (!addresses) return E_POINTER;
        *addresses = Make<ISAddressList, AddressListObject>(state_, "ISAddressList", texts).Detach();
        return S_OK;
    }
    // IUnknown and IDispatch are answered through the ISFtpOptions base whatever the kind. Each
    // options interface is answered only when the kind matches: for the SMTP kind, a query for
    // ISFtpOptions gives nullptr.
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IDispatch::kIID) return static_cast<ISFtpOptions*>(this);
        if (iid == ISFtpOptions::kIID && kind_ == kFtpDestinationKind) return static_cast<ISFtpOptions*>(this);
        if (iid == ISSmtpOptions::kIID && kind_ == kSmtpDestinationKind) return static_cast<ISSmtpOptions*>(this);
        if (iid == ISDiskOptions::kIID && kind_ == kDiskDestinationKind) return static_cast<ISDiskOptions*>(this);
        if (iid == ISManagedOptions::kIID && kind_ == kManagedDestinationKind)
            return static_cast<ISManagedOptions*>(this);
        return nullptr;
    }

    // The plug-in's SI_NAME at the time the options object was made; Find and OptionsName compare
    // it with the destination kind constants.
    std::u16string kind_;
    DestinationOptions options_;
};

}  // namespace

// A destination plug-in is a system object whose parent is the destinations folder.
bool IsDestinationPlugin(const ObjectData& object)
{
    return object.table == query::Table::SystemObjects && object.ParentId() == kDestinationsId;
}

// The plug-in's SI_NAME serves as the options kind. It is read under the state mutex, and the
// options are copied under optionsMutex_; the two locks are never held together. The object handed
// out keeps that snapshot, so a later TakeOptions does not change it.
HRESULT DestinationPluginPart::get_ScheduleOptions(IUnknown** options)
{
    RS_ENTER("get_ScheduleOptions");
    if (!options) return E_POINTER;
    std::u16string kind;
    {
        std::lock_guard lock(state_->mutex);
        kind = object_->View().Text(kSI_NAME);
    }
    DestinationOptions copy;
    {
        std::lock_guard lock(optionsMutex_);
        copy = options_;
    }
    // The object is made through its ISFtpOptions base and handed out as plain IUnknown; callers
    // query it for the interface of its kind.
    CComPtr<ISFtpOptions> made =
        Make<ISFtpOptions, ScheduleOptionsObject>(state_, std::move(kind), std::move(copy));
    *options = made.Detach();
    return S_OK;
}

// Accepts a destination only from this plug-in's own platform state and only when its name equals
// the plug-in's SI_NAME. A destination named differently gives E_INVALIDARG and leaves the stored
// options as they were.
HRESULT DestinationPluginPart::TakeOptions(const PlatformState& state, const DestinationData& destination)
{
    if (&state != state_.get()) return E_INVALIDARG;
    {
        std::lock_guard lock(state_->mutex);
        if (object_->View().Text(kSI_NAME) != destination.name) return E_INVALIDARG;
    }
    // The state mutex is released before optionsMutex_ is taken, so the two locks are never held
    // together.
    std::lock_guard lock(optionsMutex_);
    options_ = destination.options;
    return S_OK;
}

HRESULT CopyDestinationToPlugin(const PlatformState& state, const DestinationData& destination,
                                ISDestinationPlugin* plugin)
{
    // Only plug-ins made by this module carry a DestinationPluginPart. Any other object, or a null
    // plugin, fails the cast and gives E_INVALIDARG.
    auto* part = dynamic_cast<DestinationPluginPart*>(plugin);
    if (!part) return E_INVALIDARG;
    return part->TakeOptions(state, destination);
}

}  // namespace reportserver
