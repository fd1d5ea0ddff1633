// The plug-in manager: the kinds the platform knows.
#include "repository/objects.h"

namespace reportserver {

namespace {

class PluginManagerObject final : public DispatchObject<ISPluginManager> {
public:
    static constexpr const char* kName = "ISPluginManager";
    using DispatchObject::DispatchObject;
    // Finds the kind whose ProgID equals the argument, with both sides folded by FoldCase. The
    // ProgID handed out is the one stored, not the caller's spelling. A non-text argument gives
    // E_INVALIDARG; no match gives S_FALSE and leaves a null result.
    HRESULT GetPluginInfo(VARIANT progId, ISPluginInfo** info) override
    {
        RS_ENTER("GetPluginInfo");
        // The result is cleared before the other checks, so every failure leaves null in it.
        if (!info) return E_POINTER;
        *info = nullptr;
        auto text = TextOf(progId);
        if (!text) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        const std::u16string wanted = FoldCase(*text);
        for (const auto& [id, kind] : state_->kinds) {
            if (FoldCase(id) != wanted) continue;
            *info = MakePluginInfo(state_, id, kind.kind).Detach();
            return S_OK;
        }
        return S_FALSE;
    }
};

}  // namespace

CComPtr<ISPluginManager> MakePluginManager(std::shared_ptr<PlatformState> state)
{
    return Make<ISPluginManager, PluginManagerObject>(std::move(state));
}

}  // namespace reportserver
