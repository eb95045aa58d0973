/*
 * Plays HTTP calls through without a network. send() wraps the request in a shared call, start()
 * runs the adapter, dispatch() records the request and looks for a reply, answer() validates it
 * and may ask the interceptor about a retry, and finish() posts the completion to the main queue.
 * A retry goes back to start(). The mutex guards the script, the handler and the recorded lists,
 * and is released before handlers, interceptors or completions run. The call's done flag makes
 * later answers and cancels do nothing.
 */
#include "platform/recording_http_client.h"

#include "platform/http_call.h"
#include "platform/main_queue.h"
#include "platform/xdg_paths.h"

#include <filesystem>
#include <fstream>

namespace qox::platform {

namespace {
using Call = HttpCall;
}  // namespace

// Shared so that request handles and interceptor callbacks can hold it weakly; one that fires
// after the client is destroyed finds nothing and returns.
struct RecordingHttpClient::State : std::enable_shared_from_this<State> {
    mutable std::mutex mutex;
    std::deque<Reply> script;
    Handler handler;
    std::vector<HttpRequest> requests;
    std::vector<std::string> cancelled;
    std::deque<std::shared_ptr<Call>> waiting;

    // Entry point for first attempts and retries alike. It begins with the original request each
    // time, so the adapter runs afresh and its changes don't pile up from one attempt to the next.
    void start(const std::shared_ptr<Call>& call) {
        if (call->done) {
            return;
        }
        if (!call->interceptor) {
            dispatch(call, call->original);
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        call->interceptor->adapt(call->original, [weak, call](Result<HttpRequest> adapted) {
            auto self = weak.lock();
            // The adapter may answer late, when the call has already been cancelled.
            if (!self || call->done) {
                return;
            }
            // An adapter error ends the call without asking the retrier, and the request never
            // shows up in requests().
            if (!adapted) {
                DataResponse response;
                response.request = call->original;
                response.error = adapted.error();
                self->finish(call, std::move(response));
                return;
            }
            self->dispatch(call, std::move(adapted).value());
        });
    }

    // A scripted reply comes first, then the handler, then the waiting list. With one reply
    // enqueued and a handler set, the first send takes the scripted reply and the second goes to
    // the handler.
    void dispatch(const std::shared_ptr<Call>& call, HttpRequest request) {
        call->sent = request;
        std::optional<Reply> reply;
        Handler answerer;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            if (!script.empty()) {
                reply = std::move(script.front());
                script.pop_front();
            } else if (handler) {
                answerer = handler;
            } else {
                // From here only completeNext() or a cancel ends the call; a reply enqueued later
                // goes to a later dispatch instead.
                waiting.push_back(call);
            }
        }
        if (answerer) {
            reply = answerer(request);  // outside the lock: it may call back into the client
        }
        if (reply) {
            answer(call, std::move(*reply));
        }
    }

    // Turns a reply into a finished response or another attempt. A success, or any result without
    // an interceptor, finishes at once; a failure goes to the retrier first.
    void answer(const std::shared_ptr<Call>& call, Reply reply) {
        if (call->done) {
            return;
        }
        DataResponse response;
        response.request = call->sent;
        // The first try has 0 retries and counts as 1 attempt; after two retries this is 3.
        response.attempts = call->retries + 1;
        const auto now = std::chrono::system_clock::now();
        response.metrics = TaskMetrics{now, now, {}};
        if (reply.error) {
            response.error = reply.error;
        } else {
            response.response = HttpResponse{reply.status, reply.headers, call->sent.url};
            response.data = std::move(reply.body);
            // A rejected status keeps its response and body next to the error, so the retrier and
            // the caller can still look at them. A transport failure has neither.
            if (!call->validation.accepts(reply.status)) {
                response.error = makeUrlError(
                    url_error::kBadServerResponse,
                    "Response status code was unacceptable: " + std::to_string(reply.status) + ".",
                    reply.status);
            }
        }
        if (!response.error || !call->interceptor) {
            finish(call, std::move(response));
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        // The decision may come after this function has returned, so the callback shares ownership
        // of the response.
        auto kept = std::make_shared<DataResponse>(response);
        call->interceptor->retry(call->sent, *kept, call->retries,
                                 [weak, call, kept](RetryDecision decision) {
                                     auto self = weak.lock();
                                     if (!self || call->done) {
                                         return;
                                     }
                                     switch (decision.kind) {
                                         case RetryDecision::Kind::retry:
                                         case RetryDecision::Kind::retryWithDelay:
                                             // Raised before the restart, so the next retry
                                             // question and the attempt count both include this
                                             // one.
                                             ++call->retries;  // no real delay in the double
                                             self->start(call);
                                             return;
                                         case RetryDecision::Kind::doNotRetryWithError:
                                             // Replaces the error but keeps the rest of the
                                             // response; doNotRetry passes the original error on
                                             // unchanged.
                                             kept->error = decision.error;
                                             break;
                                         case RetryDecision::Kind::doNotRetry:
                                             break;
                                     }
                                     self->finish(call, std::move(*kept));
                                 });
    }

    void finish(const std::shared_ptr<Call>& call, DataResponse response) {
        if (call->done) {
            return;
        }
        // Set before posting, since the completion is moved out of the call and can be delivered
        // only once.
        call->done = true;
        MainQueue::async(
            [completion = std::move(call->completion), response = std::move(response)]() mutable {
                completion(std::move(response));
            });
    }

    void cancel(const std::shared_ptr<Call>& call) {
        if (call->done) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            cancelled.push_back(call->id);
            // Taken off the waiting list so that completeNext() doesn't spend its reply on a
            // cancelled call. An id is recorded only if the call was still open.
            std::erase(waiting, call);
        }
        DataResponse response;
        response.request = call->sent;
        response.error = makeUrlError(url_error::kCancelled, "cancelled");
        finish(call, std::move(response));
    }
};

RecordingHttpClient::RecordingHttpClient() : state_(std::make_shared<State>()) {}

RecordingHttpClient::~RecordingHttpClient() = default;

RequestHandle RecordingHttpClient::send(HttpRequest request,
                                        std::shared_ptr<RequestInterceptor> interceptor,
                                        StatusValidation validation, Completion completion) {
    auto call = std::make_shared<Call>(std::move(request), std::move(interceptor), validation,
                                       std::move(completion));
    // A scripted reply can settle the call before the handle exists; cancelling it then has no
    // effect and records no id.
    state_->start(call);
    std::weak_ptr<State> weak = state_;
    return RequestHandle(call->id, [weak, call] {
        if (auto self = weak.lock()) {
            self->cancel(call);
        }
    });
}

RequestHandle RecordingHttpClient::download(HttpRequest request, DestinationChooser destination,
                                            ProgressHandler progress,
                                            DownloadCompletion completion) {
    // Runs the download through send() and stores the body where the real client would.
    const std::string url = request.url;
    // URL and limit are copied out before the request is moved into send().
    const std::int64_t limit = request.maxBodyBytes;
    return send(std::move(request), nullptr, StatusValidation(true),
                [url, limit, destination = std::move(destination), progress = std::move(progress),
                 completion = std::move(completion)](DataResponse response) {
                    if (response.error) {
                        completion(*response.error);
                        return;
                    }
                    // A limit of zero or less means none. With a limit of 10, a body of 10 bytes
                    // passes and one of 11 fails, before a destination is chosen or a folder made.
                    if (limit > 0 && static_cast<std::int64_t>(response.data.size()) > limit) {
                        completion(makeUrlError(url_error::kDataLengthExceedsMaximum,
                                                "larger than allowed"));
                        return;
                    }
                    const std::string name = suggestedDownloadFileName(
                        response.response->header("Content-Disposition"), url);
                    const std::string folder = destination(*response.response, name);
                    // An empty folder from the chooser counts as a refusal and ends in the same
                    // error as a folder that can't be created.
                    if (folder.empty() || !makeDirectories(folder)) {
                        completion(makeUrlError(url_error::kCannotCreateFile, "no destination"));
                        return;
                    }
                    const std::string path = (std::filesystem::path(folder) / name).string();
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    out << response.data;
                    if (!out) {
                        completion(makeUrlError(url_error::kCannotWriteToFile, "write failed"));
                        return;
                    }
                    const auto size = static_cast<std::int64_t>(response.data.size());
                    // The whole body is there at once, so progress is reported a single time, as
                    // complete, before the completion gets the path.
                    if (progress) {
                        progress(size, size);
                    }
                    completion(path);
                });
}

// Each attempt takes one reply, so a call that is retried twice uses up three.
void RecordingHttpClient::enqueue(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->script.push_back(std::move(reply));
}

// Applies to later dispatches only: calls already waiting stay there, and an empty handler makes
// new ones wait again.
void RecordingHttpClient::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

bool RecordingHttpClient::completeNext(Reply reply) {
    std::shared_ptr<Call> call;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->waiting.empty()) {
            return false;
        }
        call = state_->waiting.front();
        state_->waiting.pop_front();
    }
    // Called without the lock because a retry can lead straight back to dispatch(), which takes
    // it. Such a retry may put the call at the end of the waiting list again.
    state_->answer(call, std::move(reply));
    return true;
}

std::size_t RecordingHttpClient::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

// Returns a copy taken under the lock, so sends made afterwards don't change what the caller
// holds.
std::vector<HttpRequest> RecordingHttpClient::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<std::string> RecordingHttpClient::cancelledIds() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

}  // namespace qox::platform
