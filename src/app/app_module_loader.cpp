#include "app/app_module_loader.h"

#include <QLibrary>
#include <QString>

namespace qox::app {

Result<AppModuleEntry> loadAppModule(const std::string& directory) {
    const QString path = QString::fromStdString(directory) + '/' + QLatin1String(kAppModuleName);
    auto* library = new QLibrary(path);
    // Every symbol bound as it opens: one this executable lacks is an error here, not a crash
    // at its first call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (auto entry = reinterpret_cast<AppModuleEntry>(library->resolve(kAppModuleEntry))) {
        return entry;
    }
    std::string reason = library->errorString().toStdString();
    delete library;
    return Error{"AppModule", 1, "the application module cannot be loaded: " + reason};
}

}  // namespace qox::app
