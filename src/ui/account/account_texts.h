#pragma once

#include "core/localizer.h"

#include <QString>

#include <memory>
#include <string>

namespace qox::ui::account {

// The account screens' texts, from the localizer they were given (the shared one otherwise).
class AccountTexts {
  public:
    explicit AccountTexts(std::shared_ptr<const core::Localizer> localizer = nullptr)
        : localizer_(localizer ? std::move(localizer) : core::Localizer::shared()) {}

    std::string string(const std::string& key) const { return localizer_->string(key); }
    QString operator()(const std::string& key) const { return QString::fromStdString(string(key)); }
    // Whether the interface language has the key; asking never logs a missing text.
    bool has(const std::string& key) const { return localizer_->hasTranslation(key); }

  private:
    std::shared_ptr<const core::Localizer> localizer_;
};

}  // namespace qox::ui::account
