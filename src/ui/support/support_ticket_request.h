#pragma once

#include "api/endpoint.h"
#include "api/networking.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace qox::support {

// The one ticket request every ticket screen sends: its parameters posted to the ticket endpoint
// (the request layer adds the common ones), the reply decoded as the record that screen reads.
// The completion runs once, on the main queue.
template <api::ReplyRecord Reply>
void postTicket(api::Networking& networking, nlohmann::json parameters,
                std::function<void(Result<Reply>)> completion) {
    networking.post<Reply>(api::Endpoint::SubmitTicket, std::move(parameters), std::nullopt,
                           std::move(completion));
}

// The same request as a service of a screen model. It holds the request layer weakly: a sheet
// still open at quit never keeps it alive, and sends nothing once it is gone.
template <api::ReplyRecord Reply>
std::function<void(nlohmann::json, std::function<void(Result<Reply>)>)> ticketRequest(
    std::weak_ptr<api::Networking> networking) {
    return [networking = std::move(networking)](nlohmann::json parameters,
                                                std::function<void(Result<Reply>)> completion) {
        if (auto requests = networking.lock())
            postTicket<Reply>(*requests, std::move(parameters), std::move(completion));
    };
}

}  // namespace qox::support
