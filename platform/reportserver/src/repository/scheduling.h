// The scheduling side of the repository's objects: the scheduling info of an
// instance and the destination plug-ins (scheduling.cpp, destinations.cpp).
#pragma once

#include <mutex>
#include <optional>

#include "reportserver/scheduling.h"
#include "repository/objects.h"

namespace reportserver {

// The scheduling info over an object's (read-only) scheduling data.
CComPtr<ISSchedulingInfo> MakeSchedulingInfo(std::shared_ptr<PlatformState> state,
                                             std::shared_ptr<const SchedulingData> scheduling);

// Whether the object is a destination plug-in: a system object below object 29.
bool IsDestinationPlugin(const ObjectData& object);

// The destination-plug-in interface of an info object: a part of that object,
// whose reference count and QueryInterface are its owner's. It keeps the
// options that the last CopyToPlugin handed over.
class DestinationPluginPart final : public WithoutTypeInfo<ISDestinationPlugin> {
public:
    static constexpr const char* kName = "ISDestinationPlugin";
    DestinationPluginPart(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object,
                          IUnknown& owner)
        : state_(std::move(state)), object_(std::move(object)), owner_(owner)
    {
    }

    HRESULT QueryInterface(REFIID iid, void** out) override { return owner_.QueryInterface(iid, out); }
    ULONG AddRef() override { return owner_.AddRef(); }
    ULONG Release() override { return owner_.Release(); }
    HRESULT get_ScheduleOptions(IUnknown** options) override;

    // The options of a destination of the plug-in's kind (CopyToPlugin).
    HRESULT TakeOptions(const PlatformState& state, const DestinationData& destination);

private:
    std::shared_ptr<PlatformState> state_;
    std::shared_ptr<WorkingObject> object_;
    IUnknown& owner_;
    std::mutex optionsMutex_;
    DestinationOptions options_;
};

// CopyToPlugin of a destination: E_INVALIDARG for a plug-in that is none of
// this platform's or of another kind.
HRESULT CopyDestinationToPlugin(const PlatformState& state, const DestinationData& destination,
                                ISDestinationPlugin* plugin);

}  // namespace reportserver
