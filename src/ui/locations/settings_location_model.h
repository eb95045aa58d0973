#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "platform/notification_center.h"
#include "platform/observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::locations {

// The settings pages' opener of the location picker, told the chosen location.
class SettingsLocationSelectionDelegate {
  public:
    virtual ~SettingsLocationSelectionDelegate() = default;
    virtual void selectionDidChangedWithServer(const catalogue::Server& server) = 0;
};

// Loads the catalogue's countries for the settings location picker.
class SettingsLocationModel {
  public:
    static constexpr const char* kOpenSettingsLocation = "openSettingsLocation";
    static constexpr const char* kDismissSettingsLocation = "dismissSettingsLocation";

    using Completion = std::function<void(std::vector<catalogue::ServerPtr> servers, bool failed)>;

    explicit SettingsLocationModel(std::shared_ptr<catalogue::EngineDataFetcher> engineDataFetcher);
    virtual ~SettingsLocationModel() = default;

    // Times "app_location_load_time", then builds from the cached countries and again from the
    // SDK's fresh list; `completion` runs on the main queue once per build, and with `failed`
    // when the list could not be built.
    virtual void loadCountries(Completion completion);

  private:
    std::shared_ptr<catalogue::EngineDataFetcher> engineDataFetcher_;
};

// The picker's list without widgets: the countries by name, or one country's cities.
class SettingsLocationList {
  public:
    platform::Observable<std::optional<std::vector<catalogue::ServerPtr>>> content;
    platform::Observable<bool> showingCities{false};
    platform::Observable<std::string> titleText;
    static constexpr int kRowHeight = 56;

    // A failed load changes nothing; otherwise the countries by name, the list shows them.
    void showCountries(const std::vector<catalogue::ServerPtr>& servers, bool failed);
    void showCities(const catalogue::Server& country);
    void back();
    catalogue::ServerPtr serverAt(int row) const;

    // A stable sort by name in code-point order of the canonical form: no case folding, no
    // locale, so lower-case names follow every upper-case one.
    static std::vector<catalogue::ServerPtr> sortedByName(
        std::vector<catalogue::ServerPtr> servers);

  private:
    std::optional<std::vector<catalogue::ServerPtr>> countries_;
};

}  // namespace qox::locations
