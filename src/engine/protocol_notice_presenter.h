#pragma once

#include <string>

namespace qox::engine {

// Shows the notice that the selected protocol's tunnel extension is not ready (a sheet on the
// first window). The user interface fills it; without one the engine logs the notice.
class ProtocolNoticePresenter {
  public:
    virtual ~ProtocolNoticePresenter() = default;
    virtual void showProtocolNotice(const std::string& title, const std::string& message,
                                    const std::string& buttonTitle) = 0;
};

}  // namespace qox::engine
