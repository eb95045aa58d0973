#include "ui/settings/location_picker.h"

#include "platform/log.h"
#include "ui/kit/scene_registry.h"
#include "ui/locations/settings_location_view.h"
#include "ui/settings/settings_scenes.h"

#include <QDialog>
#include <QPointer>

namespace qox::settings {

namespace {

// Hands the picker's choice back to the page that opened it, while that page exists.
class ChosenLocation : public locations::SettingsLocationSelectionDelegate {
  public:
    ChosenLocation(QWidget* page, std::function<void(const catalogue::Server&)> chosen)
        : page_(page), chosen_(std::move(chosen)) {}
    void selectionDidChangedWithServer(const catalogue::Server& server) override {
        if (page_) chosen_(server);
    }

  private:
    QPointer<QWidget> page_;
    std::function<void(const catalogue::Server&)> chosen_;
};

}  // namespace

void openLocationPicker(QWidget* page, std::function<void(const catalogue::Server&)> chosen) {
    auto& scenes = kit::SceneRegistry::shared();
    if (!scenes.contains(SettingsScenes::kSettingsLocation,
                         SettingsScenes::kSettingsLocationScene)) {
        platform::Log::line("Settings", "No location picker to choose from");
        return;
    }
    // The picker is a dialog of its own: it comes as a sheet on the page's window and closes
    // itself once a place is chosen.
    QWidget* picker = scenes.instantiate(SettingsScenes::kSettingsLocation,
                                         SettingsScenes::kSettingsLocationScene, page->window());
    if (auto* view = dynamic_cast<locations::SettingsLocationViewController*>(picker))
        view->setDelegate(std::make_shared<ChosenLocation>(page, std::move(chosen)));
    if (auto* sheet = qobject_cast<QDialog*>(picker)) {
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    } else if (picker) {
        picker->show();
    }
}

}  // namespace qox::settings
