#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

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
    // The flag fitted into `logicalSize` (kept 4:3) at the pixel ratio, rendered once per code,
    // size and ratio: a list of 2,000 rows paints from the cache.
    QPixmap flagPixmap(const std::string& code, QSize logicalSize,
                       qreal devicePixelRatio = 1.0) const;
    // Rendered pixmaps held, images and flags together.
    std::size_t cachedPixmaps() const { return cache_.size(); }
    // Forgets the pixmaps no one but the cache holds (a closed screen's pictures); returns how
    // many went.
    std::size_t dropUnused();

  private:
    QPixmap renderImage(const std::string& name, QSize logicalSize, qreal devicePixelRatio) const;
    QPixmap cached(const std::string& key, const std::function<QPixmap()>& render) const;

    std::string imagesDirectory_;
    std::string flagsDirectory_;
    mutable std::set<std::string> reportedMissing_;
    // Painted on the GUI thread only.
    mutable std::unordered_map<std::string, QPixmap> cache_;
};

}  // namespace qox::kit
