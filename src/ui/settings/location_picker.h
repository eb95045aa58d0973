#pragma once

#include "catalogue/server.h"

#include <functional>

class QWidget;

namespace qox::settings {

// Opens the location picker as a sheet on `page`'s window; the place chosen there goes to
// `chosen` while the page still exists. Without a picker registered it only logs.
void openLocationPicker(QWidget* page, std::function<void(const catalogue::Server&)> chosen);

}  // namespace qox::settings
