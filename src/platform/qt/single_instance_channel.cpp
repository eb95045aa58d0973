#include "platform/qt/single_instance_channel.h"

#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <QByteArray>
#include <QDir>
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

bool hasOurScheme(const std::string& url) {
    const std::string prefix = std::string(SingleInstanceChannel::kScheme) + ":";
    if (url.size() <= prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

SingleInstanceChannel::SingleInstanceChannel(QObject* parent) : QObject(parent) {}

SingleInstanceChannel::~SingleInstanceChannel() {
    if (server_ != nullptr) server_->close();
}

std::string SingleInstanceChannel::defaultSocketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return runtime.toStdString() + "/QoxVPN.sock";
    }
    // The shared temp folder: anyone may plant a file or a listening socket under a name we
    // would pick, so the socket goes into a folder of our own.
    const std::string folder =
        QDir::tempPath().toStdString() + "/QoxVPN-" + std::to_string(::getuid());
    if (const auto refused = ensurePrivateDirectory(folder); !refused.empty()) {
        Log::line(kComponent, "No socket for other starts: " + refused);
        return {};
    }
    return folder + "/QoxVPN.sock";
}

bool SingleInstanceChannel::peerIsOurUser(qintptr socketDescriptor) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (socketDescriptor < 0 || ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET,
                                             SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return peer.uid == ::geteuid();
}

bool SingleInstanceChannel::isAcceptedUrl(const std::string& url) {
    if (url.empty() || url.size() > static_cast<std::size_t>(kMaxUrlBytes)) return false;
    if (!hasOurScheme(url)) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::optional<std::string> SingleInstanceChannel::urlArgument(
    const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (isAcceptedUrl(argument)) return argument;
    }
    return std::nullopt;
}

Status SingleInstanceChannel::listen(Handler handler, const std::string& socketPath) {
    if (server_ != nullptr) return channelError(1, "The channel is already listening");
    if (socketPath.empty()) return channelError(8, "No private place for the socket");
    handler_ = std::move(handler);
    const QString path = QString::fromStdString(socketPath);
    // Listening replaces whatever file is there, so look for a live instance first; a socket
    // left by a dead one does not answer and may go.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kTimeoutMs)) {
            return channelError(2, "Another instance is running");
        }
    }
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        const std::string reason = server->errorString().toStdString();
        delete server;
        return channelError(3, "Cannot listen for other starts: " + reason);
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceChannel::accept);
    return success();
}

bool SingleInstanceChannel::isListening() const {
    return server_ != nullptr && server_->isListening();
}

void SingleInstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsOurUser(socket->socketDescriptor())) {
            Log::line(kComponent, "Refused a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { read(socket); });
        // A peer that never finishes loses its connection.
        QTimer::singleShot(kTimeoutMs, socket, [socket] {
            socket->setProperty("qoxDone", true);
            socket->abort();
        });
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void SingleInstanceChannel::read(QLocalSocket* socket) {
    auto buffer = socket->property("qoxBuffer").toByteArray();
    if (socket->property("qoxDone").toBool()) return;
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    const bool closed = socket->state() != QLocalSocket::ConnectedState;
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
    const std::string url = (end < 0 ? buffer : buffer.left(end)).toStdString();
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

Status SingleInstanceChannel::forward(const std::string& url, const std::string& socketPath) {
    if (!isAcceptedUrl(url)) return channelError(4, "Not a sign-in address");
    return send(url, socketPath);
}

Status SingleInstanceChannel::forwardShow(const std::string& socketPath) {
    return send(kShowMessage, socketPath);
}

Status SingleInstanceChannel::send(const std::string& message, const std::string& socketPath) {
    if (socketPath.empty()) return channelError(5, "No running instance");
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(kTimeoutMs)) return channelError(5, "No running instance");
    // The address carries the sign-in code and state: only a process of ours may have it.
    if (!peerIsOurUser(socket.socketDescriptor())) {
        Log::line(kComponent, "The socket at " + socketPath + " belongs to another user");
        return channelError(9, "The socket belongs to another user");
    }
    socket.write(QByteArray::fromStdString(message + "\n"));
    if (!socket.waitForBytesWritten(kTimeoutMs)) return channelError(6, "The message was not sent");
    // The answer tells that the instance took it, not merely that the socket accepted bytes.
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kTimeoutMs)) {
        answer += socket.readAll();
    }
    if (!answer.startsWith("ok")) return channelError(7, "The running instance refused it");
    return success();
}

std::optional<int> forwardToRunningInstance(const std::vector<std::string>& arguments,
                                            const std::string& socketPath) {
    const auto url = SingleInstanceChannel::urlArgument(arguments);
    if (!url) {
        if (!SingleInstanceChannel::forwardShow(socketPath)) return std::nullopt;
        Log::line(kComponent, "The running instance shows its window; this start ends");
        return 0;
    }
    if (auto sent = SingleInstanceChannel::forward(*url, socketPath); !sent) {
        Log::line(kComponent, "Handling the address here: " + sent.error().localizedDescription);
        return std::nullopt;
    }
    return 0;
}

}  // namespace qox::platform
