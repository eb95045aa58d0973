#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <optional>
#include <set>
#include <string>

namespace qox::kit {

// Named images: "<images>/<name>.svg" or ".png", and flags by lower-case ISO code from the
// flags folder. A missing image is logged once and gives a null icon; a missing flag gives
// "defaultLocation".
class Icons {
  public:
    static constexpr const char* kDefaultFlag = "defaultLocation";

    Icons(std::string imagesDirectory, std::string flagsDirectory);
    // Over the main bundle's resources/images and resources/flags (installed), else the flags
    // the build copied.
    static Icons& shared();

    std::optional<std::string> path(const std::string& name) const;
    QIcon icon(const std::string& name) const;
    // Rendered for `logicalSize` at the pixel ratio; null when the image is missing.
    QPixmap pixmap(const std::string& name, QSize logicalSize, qreal devicePixelRatio = 1.0) const;

    std::optional<std::string> flagPath(const std::string& code) const;
    QIcon flag(const std::string& code) const;

  private:
    std::string imagesDirectory_;
    std::string flagsDirectory_;
    mutable std::set<std::string> reportedMissing_;
};

}  // namespace qox::kit
