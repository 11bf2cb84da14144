/*
 * Gives the link tests a real TCP peer on the loopback interface. The constructor listens on a
 * free port, Accept connects the control under test and keeps the accepted socket, and a readyRead
 * handler collects what arrives, but only while events are pumped. The builders make MBAP frames
 * with transaction and protocol bytes left at zero.
 */
#include "loopback_support.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <stdexcept>

#include "platform/EventWait.h"

// Every wait in these helpers shares this 2000 ms limit and returns false when it runs out.
bool PumpUntil(const std::function<bool()>& done) { return rt::WaitUntil(done, 2000); }

LoopbackPeer::LoopbackPeer() {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback peer cannot listen");
}

void LoopbackPeer::Accept(rt::WinsockControl& ws) {
    ws.SetRemoteHost("127.0.0.1");
    ws.SetRemotePort(server_.serverPort());
    ws.Connect();
    // Waiting for both ends means nextPendingConnection is not called before the server has queued
    // the connection.
    PumpUntil([&] { return ws.State() == rt::sckConnected && server_.hasPendingConnections(); });
    peer_ = server_.nextPendingConnection();
    if (peer_ == nullptr || ws.State() != rt::sckConnected)
        throw std::runtime_error("loopback peer did not connect");
    // Bytes are appended before the handler runs, so a handler that reads received_ already sees
    // its own chunk.
    QObject::connect(peer_, &QTcpSocket::readyRead, [this] {
        const QByteArray b = peer_->readAll();
        received_.insert(received_.end(), b.begin(), b.end());
        if (onReceived_) onReceived_(Bytes(b.begin(), b.end()));
    });
}

void LoopbackPeer::Send(const Bytes& bytes) {
    peer_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer_->flush();
}

Bytes LoopbackPeer::Received() {
    // One pass of events reads in bytes that have already arrived; bytes still in flight are
    // missed, which WaitReceived avoids.
    rt::DoEvents();
    return received_;
}

bool LoopbackPeer::WaitReceived(size_t n) {
    return PumpUntil([&] { return received_.size() >= n; });
}

void LoopbackPeer::CloseConnection() {
    if (peer_ != nullptr) {
        peer_->flush();
        peer_->disconnectFromHost();
    }
}

Bytes MakeReply(uint8_t unit, uint8_t function, const Bytes& body) {
    // Length counts unit, function and body: a 3-byte body gives length 5 and an 11-byte frame.
    const size_t length = 2 + body.size();
    Bytes r(8 + body.size(), 0);
    r[4] = static_cast<uint8_t>(length >> 8);
    r[5] = static_cast<uint8_t>(length & 0xFF);
    r[6] = unit;
    r[7] = function;
    std::copy(body.begin(), body.end(), r.begin() + 8);
    return r;
}

Bytes RegistersReply(uint8_t unit, uint8_t function, uint8_t byteCount,
                     const std::vector<uint16_t>& regs) {
    Bytes body{byteCount};
    for (uint16_t v : regs) {
        body.push_back(static_cast<uint8_t>(v >> 8));
        body.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return MakeReply(unit, function, body);
}

Bytes RegistersReply(uint8_t unit, uint8_t function, const std::vector<uint16_t>& regs) {
    // 128 registers give a count of 256, stored as 0.
    return RegistersReply(unit, function, static_cast<uint8_t>(2 * regs.size()), regs);
}
