// A kind's plug-in as the plug-in manager describes it.
#include "repository/objects.h"

namespace reportserver {

namespace {

// Holds a ProgID and a kind that are fixed at construction. Nothing ever changes them, so the
// getters read them without taking the state mutex.
class PluginInfoObject final : public DispatchObject<ISPluginInfo> {
public:
    static constexpr const char* kName = "ISPluginInfo";
    PluginInfoObject(std::shared_ptr<PlatformState> state, std::u16string progId, std::u16string kind)
        : DispatchObject(std::move(state)), progId_(std::move(progId)), kind_(std::move(kind))
    {
    }
    HRESULT get_ProgID(BSTR* progId) override
    {
        RS_ENTER("get_ProgID");
        return GiveText(progId_, progId);
    }
    HRESULT get_Kind(BSTR* kind) override
    {
        RS_ENTER("get_Kind");
        return GiveText(kind_, kind);
    }

private:
    std::u16string progId_, kind_;
};

}  // namespace

// Each call makes a new, independent object with its own copies of the two strings.
CComPtr<ISPluginInfo> MakePluginInfo(std::shared_ptr<PlatformState> state, std::u16string progId,
                                     std::u16string kind)
{
    return Make<ISPluginInfo, PluginInfoObject>(std::move(state), std::move(progId), std::move(kind));
}

}  // namespace reportserver
