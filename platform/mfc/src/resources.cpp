// The registered dialog templates, menus and strings.
#include <map>

#include "mfc/resources.h"

namespace mfc {

namespace {

// One map for each kind of resource, each keyed by resource id.
struct Resources {
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, std::string> strings;
};

Resources& All()
{
    static Resources resources;
    return resources;
}

// The pointer points into the map and stays valid until that id is registered again or the
// resources are cleared.
template <class Map>
const typename Map::mapped_type* Lookup(const Map& map, UINT id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Registering an id that already exists replaces the earlier template.
void RegisterDialogTemplate(UINT resourceId, DialogTemplate dialog) { All().dialogs[resourceId] = std::move(dialog); }
const DialogTemplate* FindDialogTemplate(UINT resourceId) { return Lookup(All().dialogs, resourceId); }

void RegisterMenuTemplate(UINT resourceId, MenuTemplate menu) { All().menus[resourceId] = std::move(menu); }
const MenuTemplate* FindMenuTemplate(UINT resourceId) { return Lookup(All().menus, resourceId); }

void RegisterString(UINT resourceId, std::string text) { All().strings[resourceId] = std::move(text); }
std::optional<std::string> FindString(UINT resourceId)
{
    const std::string* text = Lookup(All().strings, resourceId);
    // A copy comes back, and a missing string is nullopt, which sets it apart from a registered
    // empty string.
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Every pointer handed out by FindDialogTemplate or FindMenuTemplate becomes invalid here.
void ClearResources() { All() = Resources{}; }

}  // namespace mfc
