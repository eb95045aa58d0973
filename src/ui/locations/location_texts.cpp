/*
 * Looks texts up through the localizer picked at construction, and shows the key itself when there
 * is none.
 */
#include "ui/locations/location_texts.h"

namespace qox::locations {

LocationTexts::LocationTexts(std::shared_ptr<const core::Localizer> localizer)
    : localizer_(localizer ? std::move(localizer) : core::Localizer::shared()) {}

QString LocationTexts::operator()(const std::string& key) const {
    return QString::fromStdString(localizer_ ? localizer_->string(key) : key);
}

}  // namespace qox::locations
