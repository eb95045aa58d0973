#pragma once

#include "platform/http_client.h"

#include <deque>
#include <mutex>

namespace qox::platform {

// Test double: records every request it is asked to send (after the interceptor's adapter ran)
// and answers from a script. It runs the same adapter/validation/retrier steps as the real
// client, so interceptors can be unit-tested over it. Completions go to the main queue.
// Requests with no scripted answer wait until completeNext() or cancel.
class RecordingHttpClient : public HttpClient {
  public:
    struct Reply {
        int status = 200;
        HttpHeaders headers;
        std::string body;
        std::optional<Error> error;  // a transport failure: no response at all

        static Reply ok(std::string body, int status = 200) {
            return {status, {}, std::move(body), std::nullopt};
        }
        static Reply failure(long code) {
            return {0, {}, {}, makeUrlError(code, "scripted failure")};
        }
    };
    using Handler = std::function<Reply(const HttpRequest&)>;

    RecordingHttpClient();
    ~RecordingHttpClient() override;

    RequestHandle send(HttpRequest request, std::shared_ptr<RequestInterceptor> interceptor,
                       StatusValidation validation, Completion completion) override;
    RequestHandle download(HttpRequest request, DestinationChooser destination,
                           ProgressHandler progress, DownloadCompletion completion) override;

    // Answers, in order, for the next sends (downloads use them too).
    void enqueue(Reply reply);
    // Answers every send not covered by enqueued replies.
    void setHandler(Handler handler);
    // Answers the oldest waiting send; false when none waits.
    bool completeNext(Reply reply);
    std::size_t waiting() const;

    // Every request sent, retries included, as adapted.
    std::vector<HttpRequest> requests() const;
    std::vector<std::string> cancelledIds() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qox::platform
