/*
 * Turns each received request into a JSON object and keeps the newest 5000 in memory, giving up
 * the oldest when full. One mutex guards the queue in every method.
 */
#include "provider/request_log.h"

namespace qox::provider {

void RequestLog::record(const ProviderRequest& request) {
    nlohmann::json query = nlohmann::json::object();
    for (const auto& [key, value] : request.query) {
        query[key] = value;  // a repeated item keeps its last value
    }
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [key, value] : request.headers) {
        headers[key] = value;
    }
    nlohmann::json entry = {{"method", request.method},
                            {"path", request.path},
                            {"query", std::move(query)},
                            {"headers", std::move(headers)},
                            {"body", request.body}};
    // Taken only after the entry is built, so copying a large body does not hold up other threads.
    std::lock_guard lock(mutex_);
    // With 5000 entries held, the next request pushes out the first.
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    entries_.push_back(std::move(entry));
}

nlohmann::json RequestLog::toJson() const {
    std::lock_guard lock(mutex_);
    return nlohmann::json(entries_);
}

std::size_t RequestLog::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace qox::provider
