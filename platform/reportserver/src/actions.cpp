// Desktop actions, their collection and the platform's action definitions.
#include "repository/objects.h"

namespace reportserver {

namespace {

class DefinitionObject final : public DispatchObject<IDesktopActionDefinition> {
public:
    static constexpr const char* kName = "IDesktopActionDefinition";
    DefinitionObject(std::shared_ptr<PlatformState> state, LONG id, std::u16string name)
        : DispatchObject(std::move(state)), id_(id), name_(std::move(name))
    {
    }
    HRESULT get_ID(LONG* id) override
    {
        // RS_ENTER comes before the null check, so an injected result is returned even when the
        // out pointer is null. The call is recorded under kName as
        // "IDesktopActionDefinition::get_ID".
        RS_ENTER("get_ID");
        if (!id) return E_POINTER;
        *id = id_;
        return S_OK;
    }
    HRESULT get_Title(BSTR* title) override
    {
        RS_ENTER("get_Title");
        // get_Title and get_Name both give the name passed at creation.
        return GiveText(name_, title);
    }
    HRESULT get_Url(BSTR* url) override
    {
        RS_ENTER("get_Url");
        // get_Url and get_Category always give empty text.
        return GiveText(u"", url);
    }
    HRESULT get_Category(BSTR* category) override
    {
        RS_ENTER("get_Category");
        return GiveText(u"", category);
    }
    HRESULT get_Name(BSTR* name) override
    {
        RS_ENTER("get_Name");
        return GiveText(name_, name);
    }

private:
    LONG id_;
    std::u16string name_;
};

// The list is fixed at construction and items_ is const, so unlike the action objects it needs no
// mutex.
class DefinitionsObject final : public DispatchObject<IDesktopActionDefinitions> {
public:
    static constexpr const char* kName = "IDesktopActionDefinitions";
    DefinitionsObject(std::shared_ptr<PlatformState> state, std::vector<CComPtr<IDesktopActionDefinition>> items)
        : DispatchObject(std::move(state)), items_(std::move(items))
    {
    }
    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, IDesktopActionDefinition** definition) override
    {
        RS_ENTER("get_Item");
        if (!definition) return E_POINTER;
        *definition = nullptr;
        // Indexes here start at 0. With three items, 0 to 2 are valid and 3 gives E_INVALIDARG
        // with *definition left null.
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        // CopyTo adds a reference for the caller; the list keeps its own.
        return items_[index].CopyTo(definition);
    }

private:
    const std::vector<CComPtr<IDesktopActionDefinition>> items_;
};

// An action starts with an empty name and no parameters. mutex_ guards the name and the
// parameters, which may be set from several threads.
class ActionObject final : public DispatchObject<IDesktopAction> {
public:
    static constexpr const char* kName = "IDesktopAction";
    using DispatchObject::DispatchObject;
    HRESULT get_Name(BSTR* name) override
    {
        RS_ENTER("get_Name");
        std::lock_guard lock(mutex_);
        return GiveText(name_, name);
    }
    HRESULT GetParameter(BSTR name, BSTR* value) override
    {
        RS_ENTER("GetParameter");
        if (!value) return E_POINTER;
        *value = nullptr;
        std::lock_guard lock(mutex_);
        // Parameter names compare exactly, with case counting. An unknown name answers S_FALSE and
        // leaves *value null.
        for (const auto& [n, v] : parameters_)
            if (n == FromBstr(name)) return GiveText(v, value);
        return S_FALSE;
    }
    HRESULT get_ParameterCount(LONG* count) override
    {
        RS_ENTER("get_ParameterCount");
        if (!count) return E_POINTER;
        std::lock_guard lock(mutex_);
        *count = static_cast<LONG>(parameters_.size());
        return S_OK;
    }
    HRESULT SetParameter(BSTR name, BSTR value) override
    {
        RS_ENTER("SetParameter");
        std::lock_guard lock(mutex_);
        // An existing name keeps its place and gets the new value; a new name is appended. For
        // example, setting a=1, b=2, then a=3 leaves two parameters, with a=3 first.
        for (auto& [n, v] : parameters_)
            if (n == FromBstr(name)) {
                v = FromBstr(value);
                return S_OK;
            }
        parameters_.emplace_back(FromBstr(name), FromBstr(value));
        return S_OK;
    }
    HRESULT InitializeFrom(IDesktopActionDefinition* definition) override
    {
        RS_ENTER("InitializeFrom");
        if (!definition) return E_POINTER;
        // The definition is asked before mutex_ is taken, so no lock is held during the call into
        // the other object. A failure leaves the name unchanged; parameters are never touched.
        CComBSTR name;
        HRESULT hr = definition->get_Name(&name);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        name_ = std::u16string(name.View());
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::u16string name_;
    std::vector<std::pair<std::u16string, std::u16string>> parameters_;
};

class ActionCollectionObject final : public DispatchObject<IDesktopActionCollection> {
public:
    static constexpr const char* kName = "IDesktopActionCollection";
    using DispatchObject::DispatchObject;
    // Add only appends, so the same action may sit in the collection more than once.
    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(mutex_);
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, IDesktopAction** action) override
    {
        RS_ENTER("get_Item");
        if (!action) return E_POINTER;
        *action = nullptr;
        std::lock_guard lock(mutex_);
        // Indexes start at 0, as in the definitions list.
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        return items_[index].CopyTo(action);
    }
    HRESULT Add(IDesktopAction* action) override
    {
        RS_ENTER("Add");
        if (!action) return E_POINTER;
        std::lock_guard lock(mutex_);
        // The collection holds a reference to each added action for its own lifetime.
        items_.emplace_back(action);
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<CComPtr<IDesktopAction>> items_;
};

}  // namespace

CComPtr<IDesktopActionCollection> Platform::NewDesktopActionCollection()
{
    return Make<IDesktopActionCollection, ActionCollectionObject>(state_);
}

CComPtr<IDesktopAction> Platform::NewDesktopAction()
{
    return Make<IDesktopAction, ActionObject>(state_);
}

CComPtr<IDesktopActionDefinitions> Platform::NewActionDefinitions(const std::vector<std::u16string>& names)
{
    std::vector<CComPtr<IDesktopActionDefinition>> items;
    // Ids follow the order of the names, starting at 1: {"Open", "Print"} gives ids 1 and 2. A
    // repeated name still gets a definition of its own.
    LONG id = 1;
    for (const auto& n : names) items.push_back(Make<IDesktopActionDefinition, DefinitionObject>(state_, id++, n));
    return Make<IDesktopActionDefinitions, DefinitionsObject>(state_, std::move(items));
}

}  // namespace reportserver
