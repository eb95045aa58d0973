#include "provider/provider_server.h"

#include "provider/analytics_sink.h"
#include "provider/control_routes.h"
#include "provider/deployment_config_writer.h"
#include "provider/envelope.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <regex>
#include <thread>

namespace qox::provider {

namespace {

Error serverError(long code, const std::string& text) {
    return Error{"Provider", code, text, nlohmann::json::object()};
}

// Stands in for a broken reply: a truncated envelope.
constexpr const char* kMalformedBody = R"({"header":{"response_code":200,"message":"OK"},"bo)";

ProviderRequest fromHttplib(const httplib::Request& in) {
    ProviderRequest request;
    request.method = in.method;
    request.path = in.path;
    // httplib mixes form-encoded body fields into params; the query comes from the target only.
    if (auto mark = in.target.find('?'); mark != std::string::npos) {
        httplib::Params query;
        httplib::detail::parse_query_text(in.target.substr(mark + 1), query);
        for (const auto& entry : query) {
            request.query.emplace_back(entry.first, entry.second);
        }
    }
    for (const auto& entry : in.headers) {
        // httplib adds these for its own bookkeeping; the client never sent them.
        if (entry.first == "REMOTE_ADDR" || entry.first == "REMOTE_PORT" ||
            entry.first == "LOCAL_ADDR" || entry.first == "LOCAL_PORT") {
            continue;
        }
        request.headers.emplace_back(entry.first, entry.second);
    }
    request.body = in.body;
    request.remoteAddress = in.remote_addr;
    return request;
}

}  // namespace

struct ProviderServer::Route {
    std::string method;
    std::regex pattern;
    ProviderHandler handler;
};

ProviderServer::ProviderServer(ProviderOptions options)
    : options_(std::move(options)), tokens_(options_.clock) {
    registerControlRoutes(*this);
    registerAnalyticsRoutes(*this);
}

ProviderServer::~ProviderServer() {
    stop();
}

std::string ProviderServer::baseUrl() const {
    return scheme() + "://" + options_.host + ":" + std::to_string(port_);
}

void ProviderServer::route(std::string method, const std::string& pattern,
                           ProviderHandler handler) {
    std::lock_guard lock(routesMutex_);
    routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler)});
}

void ProviderServer::get(const std::string& pattern, ProviderHandler handler) {
    route("GET", pattern, std::move(handler));
}
void ProviderServer::post(const std::string& pattern, ProviderHandler handler) {
    route("POST", pattern, std::move(handler));
}
void ProviderServer::put(const std::string& pattern, ProviderHandler handler) {
    route("PUT", pattern, std::move(handler));
}
void ProviderServer::del(const std::string& pattern, ProviderHandler handler) {
    route("DELETE", pattern, std::move(handler));
}

Status ProviderServer::start() {
    if (http_) {
        return serverError(40, "The provider is already running");
    }
    if (options_.stateDir.empty()) {
        return serverError(41, "The provider needs a state folder");
    }
    auto secrets = ProviderSecrets::generate(options_.rsaKeyFile);
    if (!secrets) {
        return secrets.error();
    }
    secrets_ = std::move(secrets).value();
    // Made in plain-HTTP runs too, so the configuration always names a CA file.
    auto tls = TlsMaterial::loadOrCreate(options_.stateDir);
    if (!tls) {
        return tls.error();
    }
    tls_ = std::move(tls).value();
    auto signing = UpdateSigning::create(options_.stateDir + "/update-signing-ca.pem");
    if (!signing) {
        return signing.error();
    }
    updateSigning_ = std::move(signing).value();

    std::unique_ptr<httplib::Server> http;
    if (options_.tls) {
        http = std::make_unique<httplib::SSLServer>(tls_.serverCertFile.c_str(),
                                                    tls_.serverKeyFile.c_str());
    } else {
        http = std::make_unique<httplib::Server>();
    }
    if (!http->is_valid()) {
        return serverError(
            42, "The TLS certificate or key in " + options_.stateDir + " could not be loaded");
    }
    // Each reply leaves as two writes (two TLS records); with Nagle on, the second waits for
    // the client's delayed ACK, about 40 ms per request. Accepted sockets inherit the option
    // from the listening one.
    http->set_tcp_nodelay(true);
    auto glue = [this](const httplib::Request& in, httplib::Response& out) {
        ProviderReply reply;
        dispatch(fromHttplib(in), reply);
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            out.set_header(name, value);
        }
        if (!reply.pieces) {
            if (reply.body.empty()) {
                out.set_content(reply.body, reply.contentType);
                return;
            }
            // Given as a provider of known length, a body goes out as it is: set whole, the
            // library would compress each JSON or page body with brotli at its slowest setting,
            // which cost a test that runs the app a quarter of its CPU time.
            // The length is read before the call: the lambda below moves the body away, and the
            // order in which a call's arguments are evaluated is the compiler's choice.
            const std::size_t length = reply.body.size();
            out.set_content_provider(
                length, reply.contentType,
                [body = std::move(reply.body)](std::size_t offset, std::size_t length,
                                               httplib::DataSink& sink) {
                    return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                });
            return;
        }
        out.set_content_provider(
            reply.streamSize, reply.contentType,
            [pieces = reply.pieces](std::size_t offset, std::size_t length,
                                    httplib::DataSink& sink) {
                const std::string bytes = pieces(offset, std::min<std::size_t>(length, 64 * 1024));
                return !bytes.empty() && sink.write(bytes.data(), bytes.size());
            });
    };
    http->Get(".*", glue);
    http->Post(".*", glue);
    http->Put(".*", glue);
    http->Patch(".*", glue);
    http->Delete(".*", glue);

    if (options_.port == 0) {
        port_ = http->bind_to_any_port(options_.host);
    } else {
        port_ = http->bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        port_ = 0;
        return serverError(
            43, "Cannot listen on " + options_.host + ":" + std::to_string(options_.port));
    }

    DeploymentConfigWriter writer{options_.host, port_, scheme(), tls_.caCertFile,
                                  updateSigning_.authorityFile};
    deploymentConfig_ = writer.build(secrets_);
    if (!options_.configOut.empty()) {
        if (auto written = writer.write(options_.configOut, secrets_); !written) {
            http->stop();
            return written.error();
        }
    }

    faults_.resume();
    http_ = std::move(http);
    listenerEnded_ = false;
    thread_ = std::thread([this, server = http_.get()] {
        server->listen_after_bind();
        listenerEnded_ = true;
    });
    // stop() only takes effect once the accept loop runs; wait for it so stop() cannot be lost.
    // The wait sleeps: a caller that only yielded could hold its core from the listener for good
    // where threads of one real-time priority share few cores.
    while (!http_->is_running() && !listenerEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (listenerEnded_) {
        thread_.join();
        http_.reset();
        return serverError(44, "The provider stopped listening at once");
    }
    return success();
}

void ProviderServer::stop() {
    if (!http_) {
        return;
    }
    faults_.shutdown();
    http_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    http_.reset();
}

ProviderServer::Lookup ProviderServer::findRoute(ProviderRequest& request,
                                                 ProviderHandler& handler) const {
    std::lock_guard lock(routesMutex_);
    Lookup result = Lookup::NotFound;
    for (const auto& route : routes_) {
        std::smatch match;
        if (!std::regex_match(request.path, match, route.pattern)) {
            continue;
        }
        result = Lookup::WrongMethod;
        if (route.method == request.method) {
            request.pathMatches.assign(match.begin(), match.end());
            handler = route.handler;
            return Lookup::Found;
        }
    }
    return result;
}

bool ProviderServer::applyFault(const ProviderRequest& request, ProviderReply& reply) {
    auto fault = faults_.take(request.method, request.path);
    if (!fault) {
        return false;
    }
    if (fault->delay.count() > 0) {
        faults_.wait(fault->delay);
    }
    if (fault->httpStatus) {
        replyEnvelope(reply, *fault->httpStatus, "Injected failure", std::nullopt,
                      *fault->httpStatus);
        return true;
    }
    if (fault->envelopeCode) {
        replyEnvelope(reply, *fault->envelopeCode, "Injected failure");
        return true;
    }
    switch (fault->body) {
        case Fault::Body::Malformed:
            reply.text(kMalformedBody, "application/json");
            return true;
        case Fault::Body::Empty:
            reply.text("", "application/json");
            return true;
        case Fault::Body::Normal:
            break;
    }
    return false;  // only a delay: the route answers normally
}

void ProviderServer::dispatch(ProviderRequest request, ProviderReply& reply) {
    const bool control = request.path.rfind(kControlPrefix, 0) == 0;
    if (!control) {
        requestLog_.record(request);
        faults_.passHold(request.path);
        if (applyFault(request, reply)) {
            return;
        }
    }
    ProviderHandler handler;
    switch (findRoute(request, handler)) {
        case Lookup::Found:
            break;
        case Lookup::WrongMethod:
            replyEnvelope(reply, 405, "Method not allowed", std::nullopt, 405);
            return;
        case Lookup::NotFound:
            replyEnvelope(reply, 404, "Not found", std::nullopt, 404);
            return;
    }
    try {
        handler(request, reply);
    } catch (const std::exception& error) {
        // A handler bug answers 500 instead of taking the server down.
        reply = ProviderReply{};
        replyEnvelope(reply, 500, std::string("Internal error: ") + error.what(), std::nullopt,
                      500);
    }
}

}  // namespace qox::provider
