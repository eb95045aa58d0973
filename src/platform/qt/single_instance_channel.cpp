/*
 * Takes one message from each local connection and passes it to a handler on the event loop's
 * thread. listen() claims the socket path, accept() admits peers of the same user and wires their
 * signals, and read() gathers bytes until a message is complete, then answers and dispatches it.
 * Progress lives on the socket itself: "qoxBuffer" holds the partial message and "qoxDone" marks a
 * connection whose outcome is settled.
 */
#include "platform/qt/single_instance_channel.h"

#include "platform/log.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace qox::platform {

namespace {

constexpr const char* kComponent = "SingleInstance";

Error channelError(long code, std::string text) {
    return Error{"SingleInstanceChannel", code, std::move(text)};
}

}  // namespace

SingleInstanceChannel::SingleInstanceChannel(QObject* parent) : QObject(parent) {}

SingleInstanceChannel::~SingleInstanceChannel() {
    // The server is a child of this object and is freed later by the QObject base; closing it here
    // stops new connections while the handlers still exist.
    if (server_ != nullptr) server_->close();
}

Status SingleInstanceChannel::listen(Handler handler, const std::string& socketPath) {
    if (server_ != nullptr) return channelError(1, "The channel is already listening");
    if (socketPath.empty()) return channelError(8, "No private place for the socket");
    handler_ = std::move(handler);
    const QString path = QString::fromStdString(socketPath);
    // Listening replaces whatever file is there: only one that nobody listens on may go. An
    // instance too busy to take a connection (its queue full) is running all the same.
    switch (probe(socketPath)) {
        case Listener::None:
            break;
        case Listener::Connected:
        case Listener::Busy:
            return channelError(2, "Another instance is running");
        case Listener::Unknown:
            return channelError(11,
                                "Cannot tell whether another instance listens at " + socketPath);
    }
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    // Has to come before listen(), because the access rights are applied as the socket is created.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        const std::string reason = server->errorString().toStdString();
        delete server;
        return channelError(3, "Cannot listen for other starts: " + reason);
    }
    // Set only on success, so a failed listen() can be tried again.
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceChannel::accept);
    return success();
}

bool SingleInstanceChannel::isListening() const {
    return server_ != nullptr && server_->isListening();
}

void SingleInstanceChannel::accept() {
    // One signal may stand for several waiting connections, so the queue is drained until it gives
    // null.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsOurUser(socket->socketDescriptor())) {
            Log::line(kComponent, "Refused a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // deleteLater() only schedules the deletion, so the read() connected to the same signal
        // below still gets a live socket for the last bytes.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { read(socket); });
        // A peer that never finishes loses its connection; one slowed by a loaded machine is
        // given as long as a second start waits for the answer.
        QTimer::singleShot(kAnswerWait, socket, [socket] {
            // abort() emits disconnected, which runs read() again. Without the mark, a half-sent
            // address would pass as complete, since closing also ends a message.
            socket->setProperty("qoxDone", true);
            socket->abort();
        });
        // Bytes that arrived before readyRead was connected raise no new signal.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void SingleInstanceChannel::read(QLocalSocket* socket) {
    auto buffer = socket->property("qoxBuffer").toByteArray();
    if (socket->property("qoxDone").toBool()) return;
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    const bool closed = socket->state() != QLocalSocket::ConnectedState;
    // With no newline, 8192 bytes may still wait for more, but 8193 are dropped. A longer buffer
    // that has a newline goes on, and isAcceptedUrl() checks the part before it.
    if (end < 0 && buffer.size() > kMaxUrlBytes) {
        Log::line(kComponent, "Dropped an over-long message from another start");
        socket->setProperty("qoxDone", true);
        socket->abort();
        return;
    }
    if (end < 0 && !closed) {
        socket->setProperty("qoxBuffer", buffer);
        return;
    }
    socket->setProperty("qoxDone", true);
    // "show\nabc" has its newline at 4 and yields "show"; the rest is ignored. A connection closed
    // without sending, as probe() makes, yields an empty string and is refused below.
    const std::string url = (end < 0 ? buffer : buffer.left(end)).toStdString();
    // Without a show handler, "show" falls through to the address check, fails it for lack of the
    // scheme and gets no answer.
    if (url == kShowMessage && showHandler_) {
        Log::line(kComponent, "Another start asked for the window");
        if (socket->state() == QLocalSocket::ConnectedState) {
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
        }
        showHandler_();
        return;
    }
    if (!isAcceptedUrl(url)) {
        Log::line(kComponent, "Refused a message from another start: not a sign-in address");
        socket->abort();
        return;
    }
    if (socket->state() == QLocalSocket::ConnectedState) {
        // Sent before the handler runs, which may end the event loop.
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
    }
    if (handler_) handler_(url);
}

}  // namespace qox::platform
