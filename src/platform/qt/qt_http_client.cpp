/*
 * Sends HTTP requests and streams downloads to disk through Qt's network classes, ending each call
 * with a completion handed to the main queue. send() and download() wrap their arguments in a Call
 * for Impl::begin(), which moves to the manager's thread, arms the deadline and starts. The path
 * then runs through start(), an interceptor's adapt(), perform(), the reply's signals and
 * finished(), which can loop back through follow() for a redirect with a body or consultRetrier()
 * for another attempt. Every ending goes through finishWith(), which marks the call done.
 * Callbacks hold Impl weakly, so work arriving after the client is gone is dropped.
 */
#include "platform/qt/qt_http_client.h"

#include "platform/http_call.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/qt/extra_authorities.h"
#include "platform/xdg_paths.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace qox::platform {

namespace {

using Clock = std::chrono::system_clock;

// What a download's reply may hold before its bytes are written: the network waits for the disk
// instead of the body piling up in memory.
constexpr qint64 kDownloadReadBuffer = 256 * 1024;

// Hops of a request's own redirect chain, as many as Qt allows a reply by default.
constexpr int kMaxRedirects = 50;

// State of one request or download across its redirects and retries. Once begin() has handed it
// over, handlers on the manager's thread read and change it, so it carries no lock. Lambdas hold
// it by shared_ptr, which is why finishWith() has to empty its callbacks.
struct Call : HttpCall {
    using HttpCall::HttpCall;

    // Flags like this one say why a reply was aborted. They are set before abort(), because
    // abort() emits finished() at once and Qt reports the same OperationCanceledError for all of
    // them.
    bool cancelled = false;
    // Set by the idle timer. perform() clears it for the next hop or attempt, whereas cancelled
    // and deadlineReached stay set and end the whole call.
    bool timedOut = false;
    bool deadlineReached = false;
    std::optional<Error> redirectRefusal;
    // A 307/308 answer to a request with a body: where the request goes out again, as a new one.
    std::optional<QUrl> nextHop;
    // Redirects this client has sent on itself in the current attempt; start() puts it back to 0.
    int hops = 0;
    // Null between replies, as while the interceptor is deciding or a retry delay runs. cancel()
    // and expire() then have nothing to abort and end the call directly.
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> deadlineTimer;
    // Stays at the epoch until the first perform(), which is how fail() can tell that nothing was
    // attempted.
    Clock::time_point start;

    // Downloads only.
    bool isDownload = false;
    HttpClient::DestinationChooser destination;
    HttpClient::ProgressHandler progress;
    HttpClient::DownloadCompletion downloadCompletion;
    bool headSeen = false;
    int status = 0;
    std::int64_t received = 0;
    // -1 while the length is unknown; beyondLimit() then skips the test against it.
    std::int64_t total = -1;
    // Set while a 2xx body is being stored. For other statuses it stays null, and the body is read
    // and dropped.
    std::unique_ptr<QSaveFile> file;
    std::string finalPath;
    // Why the client itself gave up on storing the body. finishDownload() reports it ahead of the
    // reply's error, which is just the result of the abort.
    std::optional<Error> fileError;
};

// A request body that can be read once only: Qt cannot rewind it to send it a second time.
class OneShotBody : public QIODevice {
  public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return data_.size(); }
    qint64 bytesAvailable() const override {
        // The base class may hold bytes it has already taken through readData(), so they count as
        // well: with 10 bytes, 4 of them read, this gives 6 plus whatever is buffered.
        return data_.size() - read_ + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return read_ >= data_.size() && QIODevice::atEnd(); }

  protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - read_);
        // For a sequential device -1 is the end of the data; 0 would mean that nothing is there
        // yet and that more may come.
        if (n <= 0) return -1;
        std::memcpy(out, data_.constData() + read_, static_cast<std::size_t>(n));
        read_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray data_;
    qint64 read_ = 0;
};

// Folds Qt's error codes into the url_error codes that callers see and keeps Qt's text as the
// description. A code without a case of its own becomes kUnknown.
Error mapNetworkError(QNetworkReply::NetworkError error, const QString& text) {
    const std::string description = text.toStdString();
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return makeUrlError(url_error::kCannotConnectToHost, description);
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
        // The connection closed and the body may not go out again (HttpRequest::sentOnce).
        case QNetworkReply::ContentReSendError:
            return makeUrlError(url_error::kNetworkConnectionLost, description);
        case QNetworkReply::HostNotFoundError:
            return makeUrlError(url_error::kCannotFindHost, description);
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return makeUrlError(url_error::kTimedOut, description);
        // Qt reports this after the client's own abort() calls too, so finished() and
        // finishDownload() test the call's flags before they come here.
        case QNetworkReply::OperationCanceledError:
            return makeUrlError(url_error::kCancelled, description);
        case QNetworkReply::SslHandshakeFailedError:
            return makeUrlError(url_error::kSecureConnectionFailed, description);
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
            return makeUrlError(url_error::kNotConnectedToInternet, description);
        case QNetworkReply::TooManyRedirectsError:
            return makeUrlError(url_error::kTooManyRedirects, description);
        case QNetworkReply::InsecureRedirectError:
            return makeUrlError(url_error::kSecureConnectionRequired, description);
        case QNetworkReply::ProtocolUnknownError:
            return makeUrlError(url_error::kUnsupportedUrl, description);
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::ProtocolInvalidOperationError:
            return makeUrlError(url_error::kBadServerResponse, description);
        default:
            return makeUrlError(url_error::kUnknown, description);
    }
}

// Qt reports 4xx/5xx as errors too; only codes below 200 are failures of the transport.
bool isTransportError(QNetworkReply::NetworkError error) {
    // ContentAccessDenied is the lowest of the content errors. ContentReSendError lies above it,
    // so it counts as false here and reaches mapNetworkError() by way of a reply that has no
    // status.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// The status goes into the error as a value besides the text, so code can tell a 404 from a 500
// without parsing the message.
Error statusError(int status) {
    return makeUrlError(url_error::kBadServerResponse,
                        "Response status code was unacceptable: " + std::to_string(status) + ".",
                        status);
}

// The scheme rule for every URL the client touches, redirects included.
std::optional<Error> checkScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return std::nullopt;
    }
    if (scheme == QLatin1String("http")) {
        // http to localhost or "::1" passes, http to another host gives kSecureConnectionRequired,
        // and a scheme such as ftp falls through to kUnsupportedUrl.
        if (isLoopbackHost(url.host().toStdString())) {
            return std::nullopt;
        }
        return makeUrlError(url_error::kSecureConnectionRequired,
                            "Plain http is refused for " + url.host().toStdString() +
                                "; only loopback hosts may be reached without TLS.");
    }
    return makeUrlError(url_error::kUnsupportedUrl,
                        "Unsupported URL scheme \"" + scheme.toStdString() + "\".");
}

// Fills in the scheme's default, so that https without a port and https with port 443 compare as
// the same origin. Everything but https gets 80, which fits because redirectRefusal() runs
// checkScheme() first and that lets no scheme but http and https through.
int effectivePort(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

// Scheme, host and effective port must all agree; path and query do not count. The same host on
// ports 443 and 8443 is therefore two origins.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

// Why a redirect from `from` (the request's URL) to `location` may not be followed, if it may
// not. An https request never goes on over plain http, not even on loopback, and credentials
// stay with the origin they were meant for.
std::optional<Error> redirectRefusal(const HttpRequest& sent, const QUrl& from,
                                     const QUrl& location) {
    // A relative location is completed from the request's URL, so "/b" keeps the scheme, host and
    // port of `from`; an absolute one is taken as it is.
    const QUrl to = from.resolved(location);
    const bool secure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // Tested apart from checkScheme(), which would let https go on to http on a loopback host.
    if (secure && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        return makeUrlError(url_error::kSecureConnectionRequired,
                            "Redirect to plain http refused.");
    }
    if (auto refused = checkScheme(to)) {
        return refused;
    }
    // `from` is the URL this reply was asked for. A hop sent by follow() is compared with the hop
    // before it, which has passed the same test, so the chain stays on the first origin.
    if (sent.keepsRedirectsOnOrigin() && !sameOrigin(from, to)) {
        const QString origin = to.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                           QUrl::RemoveQuery | QUrl::RemoveFragment)
                                   .toString();
        // The query stays out of the text: it carries the device id and other identities,
        // and the error may be shown and logged.
        return makeUrlError(url_error::kBadServerResponse,
                            "Redirect of " + sent.url.substr(0, sent.url.find_first_of("?#")) +
                                " to another origin (" + origin.toStdString() +
                                ") refused: the request carries credentials.");
    }
    return std::nullopt;
}

// Whether a redirect that `reply` reports must carry the method and the body on. Qt follows
// such a redirect on the same reply, feeding the next hop from the first hop's upload device,
// and on a busy machine fails the followed hop with an empty UnknownNetworkError after sending
// it; such a hop goes out as a request of its own instead. A body sent once stays with Qt,
// which refuses to send it again (ContentReSendError).
bool resendsBody(const HttpRequest& sent, QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A GET with a body goes out through sendCustomRequest(), so its operation is not GetOperation
    // and it counts here as well. Redirects such as 301, 302 and 303 stay with Qt.
    return (status == 307 || status == 308) && !sent.sentOnce &&
           reply->operation() != QNetworkAccessManager::GetOperation &&
           reply->operation() != QNetworkAccessManager::HeadOperation;
}

// Depth of the client's own signal handlers on this thread. Work done in them can drop the
// last owner of the client; the manager must then outlive the signal that is being emitted.
thread_local int clientSignalDepth = 0;

// Counts a handler in for as long as it runs. It is a counter and not a flag because handlers
// nest: abort() in one runs the finished() handler inside it. Declare the scope first in a
// handler, so that it is destroyed last, after a shared_ptr to Impl locked there has let go.
struct ClientSignalScope {
    ClientSignalScope() { ++clientSignalDepth; }
    ~ClientSignalScope() { --clientSignalDepth; }
    ClientSignalScope(const ClientSignalScope&) = delete;
    ClientSignalScope& operator=(const ClientSignalScope&) = delete;
};

Error deadlineError(std::chrono::milliseconds deadline) {
    return makeUrlError(url_error::kTimedOut, "The request did not finish within " +
                                                  std::to_string(deadline.count()) + " ms.");
}

// Accepts an absolute URL with a host whose scheme passes checkScheme(), then appends the query
// items. perform() calls it for each hop it sends, so a target coming from follow() is checked
// here again.
Result<QUrl> buildUrl(const HttpRequest& request) {
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return makeUrlError(url_error::kBadUrl, "Bad URL: " + request.url);
    }
    if (auto refused = checkScheme(url)) {
        return *refused;
    }
    if (!request.queryItems.empty()) {
        // Items are added to the query the URL already has, taken in encoded form so that its
        // escapes stay as they are. A query of a=1 and an item q with the value "x y&z" give
        // a=1&q=x%20y%26z.
        QString query = url.query(QUrl::FullyEncoded);
        for (const auto& [name, value] : request.queryItems) {
            if (!query.isEmpty()) {
                query += QLatin1Char('&');
            }
            // Name and value are encoded apart, before "=" and "&" are put between them; a "&"
            // inside a value would otherwise start a new item.
            query += QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name)));
            query += QLatin1Char('=');
            query += QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value)));
        }
        url.setQuery(query, QUrl::StrictMode);
    }
    return url;
}

// Copies the reply's head, with status 0 when the reply has none. The URL is the reply's own, so
// after redirects that Qt followed it can differ from the one that was sent.
HttpResponse responseOf(QNetworkReply* reply) {
    HttpResponse response;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    response.url = reply->url().toString(QUrl::FullyEncoded).toStdString();
    return response;
}

// Used by the check at creation and by parseAuthorities(), so both report a file without a
// certificate in the same words.
Error noCertificateIn(const std::string& path) {
    return Error{"QoxVPNError", -1,
                 "No PEM certificate in the extra certificate authority file " + path,
                 nlohmann::json::object()};
}

// The file's text, when it can be read and has a PEM certificate block. Parsing it (and the
// system's authorities it joins) waits for the first request: it loads the TLS library.
Result<QByteArray> readCertificateFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return Error{"QoxVPNError", -1,
                     "Cannot read the extra certificate authority file " + path + ": " +
                         file.errorString().toStdString(),
                     nlohmann::json::object()};
    }
    QByteArray pem = file.readAll();
    // Looks for the marker and parses nothing. A file whose marker is followed by broken data
    // passes here and turns into tlsError at the first request.
    if (!pem.contains("-----BEGIN CERTIFICATE-----")) return noCertificateIn(path);
    return pem;
}

}  // namespace

// Judges the host as written and looks nothing up: "localhost" in upper or lower case, or an IP
// literal that Qt counts as loopback. Another name is refused even if it would resolve to a
// loopback address.
bool isLoopbackHost(const std::string& host) {
    const QString name = QString::fromStdString(host);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QString literal = name;
    // setAddress() takes a bare literal, so "[::1]" is cut down to "::1" first.
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']'))) {
        literal = literal.mid(1, literal.size() - 2);
    }
    QHostAddress address;
    return address.setAddress(literal) && address.isLoopback();
}

// Does the client's work on the thread of `manager`. Timers, replies and queued tasks get weak
// pointers to it, while the client holds the lasting strong one, so dropping the client ends Impl
// even with requests under way.
struct QtHttpClient::Impl : std::enable_shared_from_this<Impl> {
    QNetworkAccessManager* manager = nullptr;  // owned; lives on the main thread
    // The extra authorities' file and text, until the first request joins them to the system's.
    std::string extraCaFile;
    // Still holding text means the parse is yet to come; parseAuthorities() empties it.
    QByteArray extraAuthorities;
    std::shared_ptr<const ExtraAuthorities> authorities;
    // Stays once it is set, so later requests with a good URL fail with the same error and the
    // file is not parsed again.
    std::optional<Error> tlsError;
    // Keeps the calls that have begun until finishWith() takes them out, so the destructor can
    // find and end them.
    std::set<std::shared_ptr<Call>> active;

    ~Impl() {
        // A copy, because fail() leads to finishWith(), which erases the call from `active` while
        // this loop is running.
        auto calls = active;
        for (const auto& call : calls) {
            call->cancelled = true;
            if (call->reply) {
                // Disconnected before the abort: the finished() handler works through hop(), whose
                // weak pointer can no longer be locked here. The call is ended directly by fail()
                // instead.
                call->reply->disconnect();
                call->reply->abort();
            }
            fail(call, makeUrlError(url_error::kCancelled, "cancelled"));
        }
        // With none of the client's handlers on this thread's stack, the manager can go at once
        // and takes its replies and timers, which are its children, with it.
        if (clientSignalDepth == 0) {
            delete manager;
            return;
        }
        // Under a signal of one of its replies or timers: the manager (and they with it) goes
        // once the emission is over. Posted to the application rather than deleteLater(),
        // which an event loop run only by processEvents() never carries out.
        QObject* application = QCoreApplication::instance();
        if (application == nullptr) {
            manager->deleteLater();
            return;
        }
        QMetaObject::invokeMethod(
            application, [doomed = manager] { delete doomed; }, Qt::QueuedConnection);
    }

    // Runs `task` on the manager's thread: now when already there, else queued.
    void onOwnerThread(std::function<void()> task) {
        if (QThread::currentThread() == manager->thread()) {
            task();
        } else {
            QMetaObject::invokeMethod(manager, std::move(task), Qt::QueuedConnection);
        }
    }

    // Runs `task` on the manager's thread, at once when already there, else queued. The queue gets
    // the weak pointer, so a waiting task does not keep the client alive, and a task whose client
    // has gone is dropped silently.
    static void hop(const std::weak_ptr<Impl>& weak, std::function<void(Impl&)> task) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (QThread::currentThread() == self->manager->thread()) {
            // The task may drop the client and leave `self` as the last owner, so ~Impl can run on
            // the way out of here. That is why signal handlers open a ClientSignalScope before
            // they call hop().
            task(*self);
            return;
        }
        QPointer<QNetworkAccessManager> target = self->manager;
        QMetaObject::invokeMethod(
            target.data(),
            [weak, task = std::move(task)] {
                // The queued call is delivered as an event of the manager itself. If `again` is
                // the last owner, ~Impl must see a depth above zero and put off deleting the
                // manager.
                const ClientSignalScope scope;
                if (auto again = weak.lock()) {
                    task(*again);
                }
            },
            Qt::QueuedConnection);
    }

    // On the manager's thread the request starts before the handle is returned; from another
    // thread the start is queued. Cancelling goes through hop() as well, so it touches the call on
    // the manager's thread.
    RequestHandle begin(const std::shared_ptr<Call>& call) {
        std::weak_ptr<Impl> weak = weak_from_this();
        hop(weak, [call](Impl& self) {
            // The order matters: start() can end the call on the spot, for instance on a bad URL,
            // and finishWith() then has to find the call in `active` and the timer to stop.
            self.active.insert(call);
            self.armDeadline(call);
            self.start(call);
        });
        return RequestHandle(
            call->id, [weak, call] { hop(weak, [call](Impl& self) { self.cancel(call); }); });
    }

    // One timer serves the whole call, so adaptation, redirects, retries and the delays between
    // them use up the same limit. A deadline of zero or less means none.
    void armDeadline(const std::shared_ptr<Call>& call) {
        if (call->original.deadline <= std::chrono::milliseconds::zero()) {
            return;
        }
        auto* timer = new QTimer(manager);
        timer->setSingleShot(true);
        std::weak_ptr<Impl> weak = weak_from_this();
        // The timer belongs to the manager and holds the call weakly, so waiting for the deadline
        // does not keep a call alive.
        std::weak_ptr<Call> weakCall = call;
        QObject::connect(timer, &QTimer::timeout, manager, [weak, weakCall] {
            const ClientSignalScope scope;
            auto self = weak.lock();
            auto running = weakCall.lock();
            if (self && running) {
                self->expire(running);
            }
        });
        timer->start(call->original.deadline);
        call->deadlineTimer = timer;
    }

    // The whole request ran out of time: whatever stage it is in, it ends with kTimedOut.
    void expire(const std::shared_ptr<Call>& call) {
        if (call->done) {
            return;
        }
        // Set before abort(), because the finished() handler runs inside that call and picks the
        // error by this flag.
        call->deadlineReached = true;
        if (call->reply) {
            call->reply->abort();  // finishes through finished()
            return;
        }
        fail(call, deadlineError(call->original.deadline));
    }

    // Begins an attempt, the first one or a retry, and gives it a fresh count of redirects.
    void start(const std::shared_ptr<Call>& call) {
        // A call that was cancelled or ran out of time during a retry delay is already done when
        // the delay's timer gets here.
        if (call->done) {
            return;
        }
        call->hops = 0;
        if (!call->interceptor) {
            perform(call, call->original);
            return;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        // Each attempt adapts the original request and not the one sent before, so headers added
        // for one attempt do not pile up in the next.
        call->interceptor->adapt(call->original, [weak, call](Result<HttpRequest> adapted) {
            hop(weak, [call, adapted = std::move(adapted)](Impl& self) {
                // The interceptor may answer late, after a cancel or the deadline has ended the
                // call.
                if (call->done) {
                    return;
                }
                if (!adapted) {
                    self.fail(call, adapted.error());
                    return;
                }
                self.perform(call, adapted.value());
            });
        });
    }

    // The extra authorities, beside the system's, for every request of this client.
    void parseAuthorities() {
        // exchange() empties the text, so the test in perform() lets this run once. Whatever comes
        // of it, `authorities` or `tlsError`, then holds for the client's lifetime.
        const auto extra =
            QSslCertificate::fromData(std::exchange(extraAuthorities, {}), QSsl::Pem);
        if (extra.isEmpty()) {
            tlsError = noCertificateIn(extraCaFile);
            return;
        }
        authorities = std::make_shared<const ExtraAuthorities>(extra);
    }

    // Sends one hop, either the first of an attempt or one passed on by follow(). State that
    // belongs to a single reply is reset here, so that an earlier hop's refusal or timeout is not
    // taken for this one's.
    void perform(const std::shared_ptr<Call>& call, HttpRequest request) {
        call->sent = std::move(request);
        // Time runs from the first hop of the attempt: follow() leaves it alone, while a retry
        // sets it anew because start() has put hops back to 0.
        if (call->hops == 0) call->start = Clock::now();
        call->timedOut = false;
        call->redirectRefusal.reset();
        call->nextHop.reset();
        auto url = buildUrl(call->sent);
        if (!url) {
            fail(call, url.error());
            return;
        }
        if (!extraAuthorities.isEmpty()) parseAuthorities();
        if (tlsError) {
            fail(call, *tlsError);
            return;
        }
        QNetworkRequest qrequest(url.value());
        for (const auto& [name, value] : call->sent.headers) {
            qrequest.setRawHeader(QByteArray::fromStdString(name),
                                  QByteArray::fromStdString(value));
        }
        // Qt stops at each redirect and waits for a verdict. The redirected() handler below has to
        // emit redirectAllowed() or abort; otherwise the reply would stand still until a timer
        // ended it.
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::UserVerifiedRedirectPolicy);
        qrequest.setTransferTimeout(0);  // our own idle timer below reports -1001
        if (call->isDownload) {
            // The read-buffer bound is HTTP/1's back-pressure; HTTP/2 streams do not keep it.
            qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        const QByteArray method = QByteArray::fromStdString(call->sent.method).toUpper();
        QNetworkReply* reply = nullptr;
        // The method has been upper-cased, so "get" matches too. A GET with a body falls through
        // to sendCustomRequest(), and a body given with HEAD is not sent.
        if (method == "GET" && call->sent.body.empty()) {
            reply = manager->get(qrequest);
        } else if (method == "HEAD") {
            reply = manager->head(qrequest);
        } else if (call->sent.sentOnce) {
            // Unbuffered and not rewindable: where Qt would send the body again, it fails.
            auto* body = new OneShotBody(QByteArray::fromStdString(call->sent.body));
            // When Qt may not buffer a sequential body it cannot find out its length, so
            // Content-Length has to be set along with this attribute.
            qrequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            qrequest.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
            reply = manager->sendCustomRequest(qrequest, method, body);
            // The device has to last as long as the reply reads from it; as its child it is freed
            // together with it.
            body->setParent(reply);
        } else {
            reply = manager->sendCustomRequest(qrequest, method,
                                               QByteArray::fromStdString(call->sent.body));
        }
        call->reply = reply;
        if (call->isDownload) reply->setReadBufferSize(kDownloadReadBuffer);

        // Idle limit for this reply. It restarts whenever Qt reports upload or download progress,
        // so a long transfer may go on past it as long as bytes keep moving; armDeadline() sets
        // the overall limit.
        auto* idle = new QTimer(reply);
        idle->setSingleShot(true);
        // A timeout of zero or less becomes 1 ms. Unlike the deadline, the idle limit is not
        // switched off by 0.
        const auto timeout =
            std::max<std::chrono::milliseconds>(call->sent.timeout, std::chrono::milliseconds(1));
        idle->setInterval(timeout);
        QObject::connect(idle, &QTimer::timeout, reply, [call, reply] {
            const ClientSignalScope scope;
            call->timedOut = true;
            reply->abort();
        });
        idle->start();
        auto restart = [idle] { idle->start(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, idle, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, idle, restart);

        // Without extra authorities no handler is connected and Qt fails the handshake on
        // certificate errors. With them, the listed errors are ignored if vouchFor() returns true;
        // if not, the handshake fails and comes out as kSecureConnectionFailed.
        if (authorities) {
            QObject::connect(
                reply, &QNetworkReply::sslErrors, reply,
                [reply, extra = authorities](const QList<QSslError>& errors) {
                    const ClientSignalScope scope;
                    if (extra->vouchFor(errors, reply->sslConfiguration().peerCertificateChain(),
                                        reply->url().host())) {
                        reply->ignoreSslErrors(errors);
                    }
                });
        }
        // A redirect has three outcomes: refused, with the reason kept for finished(); sent as a
        // new request by follow(); or allowed, in which case Qt follows it on this same reply and
        // may emit redirected() again for the next hop.
        QObject::connect(reply, &QNetworkReply::redirected, reply,
                         [call, reply, from = url.value()](const QUrl& to) {
                             const ClientSignalScope scope;
                             call->redirectRefusal = redirectRefusal(call->sent, from, to);
                             if (call->redirectRefusal) {
                                 reply->abort();
                                 return;
                             }
                             if (resendsBody(call->sent, reply)) {
                                 // The abort leaves the reply looking cancelled. finished() looks
                                 // at nextHop before it looks at the reply's error, and so carries
                                 // on with the new hop.
                                 call->nextHop = from.resolved(to);
                                 reply->abort();
                                 return;
                             }
                             emit reply->redirectAllowed();
                         });

        std::weak_ptr<Impl> weak = weak_from_this();
        if (call->isDownload) {
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, call] {
                const ClientSignalScope scope;
                hop(weak, [call](Impl& s) { s.receive(call); });
            });
        }
        QObject::connect(reply, &QNetworkReply::finished, reply, [weak, call, reply] {
            const ClientSignalScope scope;
            // The reply is still emitting its signal, and finished() goes on to read from it, so
            // it must not be deleted on the spot.
            reply->deleteLater();
            if (call->reply != reply) {
                return;
            }
            call->reply = nullptr;
            hop(weak, [call, reply](Impl& self) { self.finished(call, reply); });
        });
    }

    // Download: picks the destination once the head is in, then streams the body to disk.
    void receive(const std::shared_ptr<Call>& call) {
        QNetworkReply* reply = call->reply;
        if (reply == nullptr || call->done) {
            return;
        }
        if (!call->headSeen) {
            call->headSeen = true;
            const HttpResponse head = responseOf(reply);
            call->status = head.statusCode;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            call->total = length.isValid() ? length.toLongLong() : -1;
            const std::int64_t limit = call->sent.maxBodyBytes;
            // Refused on the announced length, before a destination is chosen or a file created:
            // with a limit of 100, a length of 150 ends here. A body without a length is held to
            // the limit by beyondLimit() as it arrives.
            if (limit > 0 && call->total > limit) {
                call->fileError =
                    tooLarge("announced " + std::to_string(call->total) + " bytes, more than the " +
                             std::to_string(limit) + " allowed");
                // abort() runs the finished() handler before it returns, and that ends the call
                // and clears its file. So fileError has to be set beforehand, and nothing may
                // touch the call afterwards.
                reply->abort();
                return;
            }
            // Other statuses get no file, which keeps an error page out of the destination folder;
            // finishDownload() turns the status into an error.
            if (head.statusCode >= 200 && head.statusCode <= 299) {
                openDestination(call, head);
                if (call->fileError) {
                    reply->abort();
                    return;
                }
            }
        }
        if (!reply->isOpen()) {
            return;
        }
        // Read even when there is no file to write to: the read buffer is bounded, and bytes left
        // in it would stall the reply.
        const QByteArray chunk = reply->readAll();
        // Tested before the write, so the file does not grow past the limit even by one chunk.
        const auto beyond = call->file ? beyondLimit(*call, chunk.size()) : std::nullopt;
        if (beyond) {
            call->fileError = tooLarge(*beyond);
            reply->abort();
            return;
        }
        // A short count fails the download just as -1 does, since the stored file would have a
        // gap.
        if (call->file && call->file->write(chunk) != chunk.size()) {
            call->fileError = makeUrlError(
                url_error::kCannotWriteToFile,
                "Cannot write " + call->finalPath + ": " + call->file->errorString().toStdString());
            reply->abort();
            return;
        }
        if (call->file && !chunk.isEmpty()) {
            call->received += chunk.size();
            if (call->progress) {
                // Copies go into the queue, because finishWith() clears call->progress and
                // `received` changes with the next chunk. The handler sees a total of -1 when the
                // length is unknown.
                MainQueue::async([progress = call->progress, received = call->received,
                                  total = call->total] { progress(received, total); });
            }
        }
    }

    static Error tooLarge(const std::string& why) {
        return makeUrlError(url_error::kDataLengthExceedsMaximum,
                            "The download is larger than it may be: " + why + ".");
    }

    // Why `more` further bytes would take the body past its limit or its announced length.
    static std::optional<std::string> beyondLimit(const Call& call, qint64 more) {
        // Landing exactly on a limit is allowed: with 90 bytes received and a limit of 100, 10
        // more pass and 20 more, making 110, do not. A maximum of zero or less, or an unknown
        // total, switches its own test off.
        const std::int64_t after = call.received + more;
        if (call.sent.maxBodyBytes > 0 && after > call.sent.maxBodyBytes) {
            return "more than the " + std::to_string(call.sent.maxBodyBytes) + " bytes allowed";
        }
        if (call.total >= 0 && after > call.total) {
            return "more than the " + std::to_string(call.total) + " bytes announced";
        }
        return std::nullopt;
    }

    // Opens the file for a 2xx body. Failure is reported by setting call->fileError and leaving
    // `file` null, upon which receive() aborts. The chooser runs right here on the manager's
    // thread, so reading the body waits until it returns.
    void openDestination(const std::shared_ptr<Call>& call, const HttpResponse& head) {
        const std::string name =
            suggestedDownloadFileName(head.header("Content-Disposition"), call->sent.url);
        // Without a chooser the folder is empty, which ends the download just like a folder that
        // cannot be made.
        const std::string folder = call->destination ? call->destination(head, name) : "";
        if (folder.empty() || !makeDirectories(folder)) {
            call->fileError = makeUrlError(url_error::kCannotCreateFile,
                                           "No usable destination folder for " + name);
            return;
        }
        call->finalPath = (std::filesystem::path(folder) / name).string();
        // QSaveFile writes beside the target and renames on commit: an earlier file of the
        // same name is replaced only by a complete download, and nothing is left otherwise.
        call->file = std::make_unique<QSaveFile>(QString::fromStdString(call->finalPath));
        if (!call->file->open(QIODevice::WriteOnly)) {
            call->fileError = makeUrlError(url_error::kCannotCreateFile,
                                           "Cannot create " + call->finalPath + ": " +
                                               call->file->errorString().toStdString());
            // To receive() a non-null `file` means that bytes are to be written, so one that
            // failed to open must not stay.
            call->file.reset();
        }
    }

    // Decides what comes after a reply: the next hop, the end of a download, a completion or the
    // interceptor's verdict. Aborted replies come through here as well, and the call's flags tell
    // why.
    void finished(const std::shared_ptr<Call>& call, QNetworkReply* reply) {
        if (call->done) {
            return;
        }
        // A cancel, the deadline or an idle timeout outweighs the redirect; the checks further
        // down then name the reason.
        if (call->nextHop && !call->cancelled && !call->deadlineReached && !call->timedOut) {
            follow(call);
            return;
        }
        if (call->isDownload) {
            finishDownload(call, reply);
            return;
        }
        DataResponse response;
        response.request = call->sent;
        // Counts attempts and not hops: a call that was retried twice reports 3, however many
        // redirects lay between.
        response.attempts = call->retries + 1;
        const auto end = Clock::now();
        response.metrics = TaskMetrics{call->start, end, end - call->start};
        const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A refused redirect's own answer is no answer to the request.
        if (status.isValid() && status.toInt() > 0 && !call->redirectRefusal) {
            // Head and body are kept even if an error is set below, so the receiver of a 404 can
            // still read what the server said.
            response.response = responseOf(reply);
            if (reply->isOpen()) {
                response.data = reply->readAll().toStdString();
            }
        }
        // The order matters. Each of the client's aborts leaves OperationCanceledError on the
        // reply, so looking at the reply's error first would report a deadline or a refused
        // redirect as a cancel. Where several flags hold, a cancel wins, then the deadline, then
        // the idle limit.
        if (call->cancelled) {
            response.error = makeUrlError(url_error::kCancelled, "cancelled");
        } else if (call->deadlineReached) {
            response.error = deadlineError(call->original.deadline);
        } else if (call->timedOut) {
            response.error = makeUrlError(url_error::kTimedOut, "The request timed out.");
        } else if (call->redirectRefusal) {
            response.error = call->redirectRefusal;
        } else if (isTransportError(reply->error()) || !response.response) {
            response.error = mapNetworkError(reply->error(), reply->errorString());
        } else if (!call->validation.accepts(response.response->statusCode)) {
            response.error = statusError(response.response->statusCode);
        }
        // A cancel or a passed deadline is final. An idle timeout, a refused redirect, a transport
        // error or a bad status goes to the interceptor, which may ask for a retry.
        if (!response.error || !call->interceptor || call->cancelled || call->deadlineReached) {
            complete(call, std::move(response));
            return;
        }
        consultRetrier(call, std::move(response));
    }

    // Sends the request on to its redirect target: same method, headers and body.
    void follow(const std::shared_ptr<Call>& call) {
        // Hop 50 still goes out and hop 51 fails. Redirects that Qt follows on a reply are not
        // counted here.
        if (++call->hops > kMaxRedirects) {
            fail(call, makeUrlError(url_error::kTooManyRedirects,
                                    "More than " + std::to_string(kMaxRedirects) + " redirects."));
            return;
        }
        // Copied from `sent` and not from the original, so the adapted headers go along and the
        // interceptor is not asked again within the attempt.
        HttpRequest next = call->sent;
        next.url = call->nextHop->toString(QUrl::FullyEncoded).toStdString();
        next.queryItems.clear();  // already in the target
        perform(call, std::move(next));
    }

    void consultRetrier(const std::shared_ptr<Call>& call, DataResponse response) {
        // The interceptor gets a reference and may decide long after this method has returned, so
        // its callback shares ownership of the response.
        auto kept = std::make_shared<DataResponse>(std::move(response));
        std::weak_ptr<Impl> weak = weak_from_this();
        call->interceptor->retry(
            call->sent, *kept, call->retries, [weak, call, kept](RetryDecision decision) {
                hop(weak, [call, kept, decision = std::move(decision)](Impl& self) {
                    if (call->done) {
                        return;
                    }
                    switch (decision.kind) {
                        case RetryDecision::Kind::retry:
                            // Raised before start(), so the interceptor sees 0 at the first
                            // failure and 1 at the second. The retry begins again from the
                            // original request, and the failed response is dropped.
                            ++call->retries;
                            self.start(call);
                            return;
                        case RetryDecision::Kind::retryWithDelay: {
                            ++call->retries;
                            std::weak_ptr<Impl> again = self.weak_from_this();
                            // During the delay the call stays in `active` and its deadline keeps
                            // running, so it can still be cancelled or expire. The weak pointer
                            // lets the client go in the meantime.
                            QTimer::singleShot(decision.delay, self.manager, [again, call] {
                                const ClientSignalScope scope;
                                if (auto s = again.lock()) {
                                    s->start(call);
                                }
                            });
                            return;
                        }
                        case RetryDecision::Kind::doNotRetryWithError:
                            // Replaces the error alone; the status, headers and body of the failed
                            // response still reach the completion.
                            kept->error = decision.error;
                            break;
                        case RetryDecision::Kind::doNotRetry:
                            break;
                    }
                    self.complete(call, std::move(*kept));
                });
            });
    }

    void finishDownload(const std::shared_ptr<Call>& call, QNetworkReply* reply) {
        if (!call->cancelled && !call->timedOut && !call->deadlineReached && !call->fileError &&
            !call->redirectRefusal && !isTransportError(reply->error())) {
            receive(call);  // the last bytes, or the head of an empty body
        }
        std::optional<Error> error;
        // The flags come first for the same reason as in finished(). fileError stands ahead of the
        // transport error because receive() aborts the reply after setting it.
        if (call->cancelled) {
            error = makeUrlError(url_error::kCancelled, "cancelled");
        } else if (call->deadlineReached) {
            error = deadlineError(call->original.deadline);
        } else if (call->timedOut) {
            error = makeUrlError(url_error::kTimedOut, "The request timed out.");
        } else if (call->redirectRefusal) {
            error = call->redirectRefusal;
        } else if (call->fileError) {
            error = call->fileError;
        } else if (isTransportError(reply->error()) || call->status == 0) {
            error = mapNetworkError(reply->error(), reply->errorString());
        } else if (call->status < 200 || call->status > 299) {
            error = statusError(call->status);
        }
        // Commit comes last because it puts the file under its final name. With an error found
        // above, fail() leads to cancelWriting() and an earlier file of that name stays as it was.
        if (!error && call->file && !call->file->commit()) {
            error = makeUrlError(
                url_error::kCannotMoveFile,
                "Cannot store " + call->finalPath + ": " + call->file->errorString().toStdString());
        }
        if (error) {
            fail(call, *error);
        } else {
            finishWith(call, [completion = call->downloadCompletion, path = call->finalPath] {
                completion(path);
            });
        }
    }

    // Cancelling twice, or after the call has ended, changes nothing.
    void cancel(const std::shared_ptr<Call>& call) {
        if (call->done) {
            return;
        }
        call->cancelled = true;
        if (call->reply) {
            call->reply->abort();  // finishes through finished() with kCancelled
            return;
        }
        fail(call, makeUrlError(url_error::kCancelled, "cancelled"));
    }

    // Ends a call with an error and no response. A download's completion gets the bare error,
    // while a request's gets a DataResponse that also names the request as last sent.
    void fail(const std::shared_ptr<Call>& call, Error error) {
        if (call->isDownload) {
            finishWith(call, [completion = call->downloadCompletion, error] { completion(error); });
            return;
        }
        DataResponse response;
        response.request = call->sent;
        // `start` is unset until the first perform(), so a request whose first adaptation fails
        // reports 0 attempts. A bad URL reports 1, since perform() sets `start` before it builds
        // the URL.
        response.attempts = call->retries + (call->start == Clock::time_point{} ? 0 : 1);
        response.error = std::move(error);
        complete(call, std::move(response));
    }

    void complete(const std::shared_ptr<Call>& call, DataResponse response) {
        // The completion is copied into the closure before finishWith() clears the call's own.
        finishWith(call, [completion = call->completion, response = std::move(response)] {
            completion(response);
        });
    }

    // The one way out for a call. `done` is set first, so whichever of the cancel, the deadline
    // and the reply comes first decides the result, and a later one returns without delivering
    // again.
    void finishWith(const std::shared_ptr<Call>& call, std::function<void()> deliver) {
        if (call->done) {
            return;
        }
        call->done = true;
        // The call may live on in its reply's connections until the reply is deleted; it must
        // not keep anything alive from there (the interceptor may own this very client).
        call->interceptor.reset();
        call->completion = nullptr;
        call->downloadCompletion = nullptr;
        call->destination = nullptr;
        call->progress = nullptr;
        if (call->deadlineTimer) {
            call->deadlineTimer->stop();
            call->deadlineTimer->deleteLater();  // may be the timer now firing
        }
        if (call->file) {
            call->file->cancelWriting();  // no-op after a commit; else drops the partial file
            call->file.reset();
        }
        active.erase(call);
        // Handed over last, when the call has been emptied and taken out of `active`. `deliver`
        // carries its own copy of the completion and does not need the call any more.
        MainQueue::async(std::move(deliver));
    }
};

Result<std::shared_ptr<QtHttpClient>> QtHttpClient::create(const DeploymentConfig& config) {
    Options options;
    options.extraCaFile = config.value(DeploymentConfig::kExtraCaFile);
    return create(options);
}

// An extra authority file that cannot be read or has no PEM block makes creation fail, so the
// caller learns of it before the first request. An empty path leaves just the system's
// authorities.
Result<std::shared_ptr<QtHttpClient>> QtHttpClient::create(const Options& options) {
    auto impl = std::make_shared<Impl>();
    if (!options.extraCaFile.empty()) {
        auto pem = readCertificateFile(options.extraCaFile);
        if (!pem) {
            return pem.error();
        }
        impl->extraCaFile = options.extraCaFile;
        impl->extraAuthorities = std::move(pem).value();
    }
    // The manager belongs to the thread that runs this line, and hop() sends the work there.
    // create() therefore has to be called on the main thread, whose event loop drives the replies
    // and timers.
    impl->manager = new QNetworkAccessManager();
    return std::shared_ptr<QtHttpClient>(new QtHttpClient(std::move(impl)));
}

QtHttpClient::QtHttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Lets go of impl_, as a rule its last owner; ~Impl then ends the open calls with kCancelled.
QtHttpClient::~QtHttpClient() = default;

RequestHandle QtHttpClient::send(HttpRequest request,
                                 std::shared_ptr<RequestInterceptor> interceptor,
                                 StatusValidation validation, Completion completion) {
    auto call = std::make_shared<Call>(std::move(request), std::move(interceptor), validation,
                                       std::move(completion));
    return impl_->begin(call);
}

// Passes neither an interceptor nor a status rule: finishDownload() accepts 200 to 299 and does
// not consult the retrier. The completion gets the stored file's path or an error.
RequestHandle QtHttpClient::download(HttpRequest request, DestinationChooser destination,
                                     ProgressHandler progress, DownloadCompletion completion) {
    auto call = std::make_shared<Call>(std::move(request));
    call->isDownload = true;
    call->destination = std::move(destination);
    call->progress = std::move(progress);
    call->downloadCompletion = std::move(completion);
    return impl_->begin(call);
}

}  // namespace qox::platform
