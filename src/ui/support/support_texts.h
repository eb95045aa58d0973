#pragma once

#include "core/localizer.h"

#include <QString>

#include <memory>
#include <string>

namespace qox::support {

// The support screens' texts from the string tables.
class SupportTexts {
  public:
    // None: the shared localizer.
    explicit SupportTexts(std::shared_ptr<const core::Localizer> localizer = nullptr);
    QString operator()(const std::string& key) const;

  private:
    std::shared_ptr<const core::Localizer> localizer_;
};

}  // namespace qox::support
