#pragma once

#include "core/localizer.h"

#include <QString>

#include <memory>
#include <string>

namespace qox::locations {

// The location screens' texts from the string tables.
class LocationTexts {
  public:
    // None: the shared localizer.
    explicit LocationTexts(std::shared_ptr<const core::Localizer> localizer = nullptr);
    QString operator()(const std::string& key) const;

  private:
    std::shared_ptr<const core::Localizer> localizer_;
};

}  // namespace qox::locations
