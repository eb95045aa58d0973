/*
 * Turns image names and flag codes into files, and those into icons or into pixmaps sized for the
 * device's pixel ratio. Pixmaps pass through one cache, while icons are built from the path at
 * each call. A flag code with no file of its own falls back to the default image, found through
 * the same path() that logs missing names. Const lookups still write to the cache and the set of
 * missing names, so calls belong on one thread.
 */
#include "ui/kit/icons.h"

#include "platform/bundle.h"
#include "platform/log.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cctype>

#ifndef QOX_BUILD_FLAGS_DIR
#define QOX_BUILD_FLAGS_DIR ""
#endif

namespace qox::kit {

namespace {

bool isFile(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).isFile();
}

// Names become file names: anything that could leave the folder finds nothing.
bool isPlainName(const std::string& name) {
    // The ".." test matches anywhere in the name, so "a..b" is refused as well.
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

Icons::Icons(std::string imagesDirectory, std::string flagsDirectory)
    : imagesDirectory_(std::move(imagesDirectory)), flagsDirectory_(std::move(flagsDirectory)) {}

Icons& Icons::shared() {
    // The folders are chosen once, at the first call; a flags folder installed later is not
    // noticed.
    static Icons icons = [] {
        const std::string resources = platform::Bundle::main()->resourcePath();
        const std::string installedFlags = resources + "/flags";
        const bool installed = QFileInfo(QString::fromStdString(installedFlags)).isDir();
        return Icons(resources + "/images", installed ? installedFlags : QOX_BUILD_FLAGS_DIR);
    }();
    return icons;
}

std::optional<std::string> Icons::path(const std::string& name) const {
    if (isPlainName(name)) {
        // SVG is tried first, so it wins where both files exist.
        for (const char* extension : {".svg", ".png"}) {
            const std::string candidate = imagesDirectory_ + "/" + name + extension;
            if (isFile(candidate)) return candidate;
        }
    }
    // insert() reports true only for a name not yet in the set, which keeps repeated paints from
    // repeating the log line. Refused names end here too.
    if (reportedMissing_.insert(name).second) {
        platform::Log::line("Icons", "no image named \"" + name + "\"");
    }
    return std::nullopt;
}

QIcon Icons::icon(const std::string& name) const {
    const auto found = path(name);
    return found ? QIcon(QString::fromStdString(*found)) : QIcon();
}

namespace {

// An SVG fitted into `pixels`, its proportions kept; null when it cannot be read.
QPixmap renderSvg(const QString& file, QSize pixels, bool keepAspect) {
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) return {};
    // A 640 by 480 drawing fitted into 32 by 32 becomes 32 by 24; without keepAspect it is
    // stretched over the full 32 by 32.
    const QSize size =
        keepAspect ? renderer.defaultSize().scaled(pixels, Qt::KeepAspectRatio) : pixels;
    if (size.isEmpty()) return {};
    QPixmap result(size);
    // A new QPixmap has undefined content, so it is cleared before drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter);
    return result;
}

// Enough for every flag at a few sizes; past it the cache starts again rather than grow.
constexpr std::size_t kCacheLimit = 2048;

// Gives "flag:de@32x24*2.000000", for instance; the kind keeps a flag and an image of the same
// name apart.
std::string cacheKey(const char* kind, const std::string& name, QSize size, qreal ratio) {
    return std::string(kind) + name + '@' + std::to_string(size.width()) + 'x' +
           std::to_string(size.height()) + '*' + std::to_string(ratio);
}

}  // namespace

QPixmap Icons::cached(const std::string& key, const std::function<QPixmap()>& render) const {
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    // Pixmaps already handed out survive the clearing, since QPixmap shares its data by reference
    // count.
    if (cache_.size() >= kCacheLimit) cache_.clear();
    QPixmap pixmap = render();
    // A null result is stored too, so a missing image is not looked up again while its entry
    // lasts.
    cache_.emplace(key, pixmap);
    return pixmap;
}

std::size_t Icons::dropUnused() {
    // isDetached() is true when no other QPixmap shares the data, so one a widget still holds
    // stays cached.
    return std::erase_if(cache_, [](const auto& entry) { return entry.second.isDetached(); });
}

QPixmap Icons::flagPixmap(const std::string& code, QSize logicalSize,
                          qreal devicePixelRatio) const {
    if (logicalSize.isEmpty() || devicePixelRatio <= 0) return {};
    // The lambda runs, if at all, before cached() returns, so it can capture the arguments by
    // reference.
    return cached(cacheKey("flag:", code, logicalSize, devicePixelRatio), [&]() -> QPixmap {
        const auto found = flagPath(code);
        if (!found) return {};
        QPixmap result =
            renderSvg(QString::fromStdString(*found), logicalSize * devicePixelRatio, true);
        result.setDevicePixelRatio(devicePixelRatio);
        return result;
    });
}

QPixmap Icons::pixmap(const std::string& name, QSize logicalSize, qreal devicePixelRatio) const {
    if (logicalSize.isEmpty() || devicePixelRatio <= 0) return {};
    return cached(cacheKey("image:", name, logicalSize, devicePixelRatio),
                  [&] { return renderImage(name, logicalSize, devicePixelRatio); });
}

QPixmap Icons::renderImage(const std::string& name, QSize logicalSize,
                           qreal devicePixelRatio) const {
    const auto found = path(name);
    if (!found) return {};
    const QString file = QString::fromStdString(*found);
    const QSize pixels = logicalSize * devicePixelRatio;
    QPixmap result;
    if (file.endsWith(QStringLiteral(".svg"))) {
        result = renderSvg(file, pixels, false);
        if (result.isNull()) return {};
    } else {
        // Here the proportions are kept: a 100 by 50 PNG asked for at 32 by 32 gives 32 by 16.
        result = QPixmap(file).scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // At ratio 2 an image of 64 device pixels is then laid out as 32 logical ones.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

std::optional<std::string> Icons::flagPath(const std::string& code) const {
    std::string lower = code;
    // The parameter is unsigned because std::tolower() is undefined for negative values, which a
    // non-ASCII char can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (isPlainName(lower) && !flagsDirectory_.empty()) {
        const std::string candidate = flagsDirectory_ + "/" + lower + ".svg";
        if (isFile(candidate)) return candidate;
    }
    return path(kDefaultFlag);
}

QIcon Icons::flag(const std::string& code) const {
    const auto found = flagPath(code);
    return found ? QIcon(QString::fromStdString(*found)) : QIcon();
}

}  // namespace qox::kit
