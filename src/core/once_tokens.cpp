/*
 * Runs a block once per token, holding one recursive lock from the check to the end of the block.
 */
#include "core/once_tokens.h"

#include "platform/log.h"

namespace qox::core {

OnceTokens& OnceTokens::process() {
    static OnceTokens tokens;
    return tokens;
}

void OnceTokens::once(const std::string& token, const std::function<void()>& block) {
    std::lock_guard lock(mutex_);
    if (tokens_.count(token) != 0) {
        return;
    }
    platform::Log::line("DispatchQueue.once", "Executing block for token '" + token + "'.");
    // Recorded before the block runs, so a nested call with the same token returns instead of
    // recursing.
    tokens_.insert(token);
    block();
    platform::Log::line("DispatchQueue.once", "Finished block for token '" + token + "'.");
}

bool OnceTokens::hasRun(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return tokens_.count(token) != 0;
}

}  // namespace qox::core
