/*
 * Looks up the support screens' strings by key and converts them for Qt; without a localizer the
 * key itself comes back.
 */
#include "ui/support/support_texts.h"

namespace qox::support {

SupportTexts::SupportTexts(std::shared_ptr<const core::Localizer> localizer)
    : localizer_(localizer ? std::move(localizer) : core::Localizer::shared()) {}

QString SupportTexts::operator()(const std::string& key) const {
    return QString::fromStdString(localizer_ ? localizer_->string(key) : key);
}

}  // namespace qox::support
