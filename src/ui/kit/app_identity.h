#pragma once

class QLabel;
class QWidget;

namespace qox::kit {

// The app's logo and name, as an about page shows them above its version.
struct AppIdentity {
    QLabel* logo;
    QLabel* name;
};
AppIdentity makeAppIdentity(QWidget* parent);

}  // namespace qox::kit
