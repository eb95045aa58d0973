#pragma once

#include "core/localizer.h"

#include <QString>

#include <memory>
#include <string>

namespace qox::settings {

// The settings screens' texts from the string tables.
class SettingsTexts {
  public:
    // None: the shared localizer.
    explicit SettingsTexts(std::shared_ptr<const core::Localizer> localizer = nullptr);
    QString operator()(const std::string& key) const;

  private:
    std::shared_ptr<const core::Localizer> localizer_;
};

}  // namespace qox::settings
