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
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

Icons::Icons(std::string imagesDirectory, std::string flagsDirectory)
    : imagesDirectory_(std::move(imagesDirectory)), flagsDirectory_(std::move(flagsDirectory)) {}

Icons& Icons::shared() {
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
        for (const char* extension : {".svg", ".png"}) {
            const std::string candidate = imagesDirectory_ + "/" + name + extension;
            if (isFile(candidate)) return candidate;
        }
    }
    if (reportedMissing_.insert(name).second) {
        platform::Log::line("Icons", "no image named \"" + name + "\"");
    }
    return std::nullopt;
}

QIcon Icons::icon(const std::string& name) const {
    const auto found = path(name);
    return found ? QIcon(QString::fromStdString(*found)) : QIcon();
}

QPixmap Icons::pixmap(const std::string& name, QSize logicalSize, qreal devicePixelRatio) const {
    const auto found = path(name);
    if (!found || logicalSize.isEmpty()) return {};
    const QString file = QString::fromStdString(*found);
    const QSize pixels = logicalSize * devicePixelRatio;
    QPixmap result;
    if (file.endsWith(QStringLiteral(".svg"))) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid()) return {};
        result = QPixmap(pixels);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        renderer.render(&painter);
    } else {
        result = QPixmap(file).scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

std::optional<std::string> Icons::flagPath(const std::string& code) const {
    std::string lower = code;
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
