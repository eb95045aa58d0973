/*
 * Posts the caller's text under the fixed title.
 */
#include "core/connection_notifier.h"

namespace qox::core {

Status ConnectionNotifier::showConnectionNotification(const std::string& body) {
    return notifier_.post(std::string(kTitle), body);
}

}  // namespace qox::core
