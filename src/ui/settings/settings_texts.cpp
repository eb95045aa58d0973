/*
 * Looks up the settings texts as QString; with no localizer at all, the key itself is returned as
 * the text.
 */
#include "ui/settings/settings_texts.h"

namespace qox::settings {

SettingsTexts::SettingsTexts(std::shared_ptr<const core::Localizer> localizer)
    : localizer_(localizer ? std::move(localizer) : core::Localizer::shared()) {}

QString SettingsTexts::operator()(const std::string& key) const {
    return QString::fromStdString(localizer_ ? localizer_->string(key) : key);
}

}  // namespace qox::settings
