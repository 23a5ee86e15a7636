#pragma once

// Announces the receiver on the local network with DNS-SD through the Avahi
// daemon. Without a running daemon it does nothing: senders can still name
// the receiver by address.

#include <QString>
#include <memory>

namespace velunaris::receiver {

class Announcer {
public:
    // Registers `name` for the service type on `port` with the TXT record
    // "v=1". Returns null when Avahi is not available.
    static std::unique_ptr<Announcer> start(const QString &name, quint16 port);
    ~Announcer();

    Announcer(const Announcer &) = delete;
    Announcer &operator=(const Announcer &) = delete;

    struct State;

private:
    explicit Announcer(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace velunaris::receiver
