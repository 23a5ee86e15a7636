/*
 * Publishes one DNS-SD service through an Avahi client that runs on Avahi's threaded poll. start()
 * fills a State, creates the client with clientCallback and starts the poll thread. When the
 * client reaches the running state, publish() adds the service to a single entry group and commits
 * it. A name collision, whether it is reported while adding or later through groupCallback, makes
 * rename() take Avahi's alternative name, empty the group and publish again. The destructor stops
 * the poll thread before freeing the client, so no callback can run during teardown.
 */
#include "announcer.h"

#include "receiver_protocol.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <cstdio>
#include <string>

namespace velunaris::receiver {

// Everything below runs on Avahi's own thread (its threaded poll), except
// start() and the destructor, which hold the poll's lock.
struct Announcer::State {
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    // Created by the first publish() and then reused across renames and client restarts; it is
    // freed along with the client.
    AvahiEntryGroup *group = nullptr;
    // The name currently being published; rename() replaces it, so the log line on establishment
    // shows the name that was finally accepted.
    std::string name;
    quint16 port = 0;

    void publish(AvahiClient *c);
    // Copies Avahi's derived name into the std::string before freeing Avahi's buffer, then empties
    // the group, because publish() returns early while the group still holds entries.
    void rename(AvahiClient *c)
    {
        char *next = avahi_alternative_service_name(name.c_str());
        name = next;
        avahi_free(next);
        if (group)
            avahi_entry_group_reset(group);
        publish(c);
    }
};

namespace {

void groupCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *data)
{
    auto *self = static_cast<Announcer::State *>(data);
    // Only a collision or an established group matters here; the other group states are ignored.
    if (state == AVAHI_ENTRY_GROUP_COLLISION)
        self->rename(avahi_entry_group_get_client(group));
    else if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
        std::fprintf(stderr, "velunaris-receiver : annoncé sur le réseau sous le nom « %s »\n", self->name.c_str());
}

void clientCallback(AvahiClient *client, AvahiClientState state, void *data)
{
    auto *self = static_cast<Announcer::State *>(data);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        self->publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // Emptying the group lets publish() add the service again when the client next reports
        // running; otherwise the is_empty check would skip republishing.
        if (self->group)
            avahi_entry_group_reset(self->group);
        break;
    default:
        break;
    }
}

} // namespace

void Announcer::State::publish(AvahiClient *c)
{
    if (!group) {
        group = avahi_entry_group_new(c, groupCallback, this);
        // When the group cannot be created, publish() returns quietly and nothing is announced.
        if (!group)
            return;
    }
    // Skips a second add when the client reports running while the service is still in the group.
    if (!avahi_entry_group_is_empty(group))
        return;
    // The single TXT string "v=1" is followed by the null pointer that ends the variadic string
    // list.
    const int added = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                    name.c_str(), kServiceType, nullptr, nullptr, port, "v=1",
                                                    static_cast<const char *>(nullptr));
    if (added == AVAHI_ERR_COLLISION) {
        rename(c);
        return;
    }
    if (added < 0 || avahi_entry_group_commit(group) < 0)
        std::fprintf(stderr, "velunaris-receiver : annonce DNS-SD impossible (%s)\n", avahi_strerror(added));
}

Announcer::Announcer(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<Announcer> Announcer::start(const QString &name, quint16 port)
{
    // State lives on the heap, so the pointer handed to Avahi as callback data stays valid after
    // it moves into the Announcer.
    auto state = std::make_unique<State>();
    state->name = name.toStdString();
    state->port = port;
    state->poll = avahi_threaded_poll_new();
    if (!state->poll)
        return nullptr;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL the client fails at once when no daemon runs.
    state->client = avahi_client_new(avahi_threaded_poll_get(state->poll), AvahiClientFlags(0), clientCallback,
                                     state.get(), &error);
    if (!state->client) {
        avahi_threaded_poll_free(state->poll);
        return nullptr;
    }
    // Each failure frees, in reverse order, what has been created so far; a null result leaves the
    // receiver running without an announcement.
    if (avahi_threaded_poll_start(state->poll) < 0) {
        avahi_client_free(state->client);
        avahi_threaded_poll_free(state->poll);
        return nullptr;
    }
    return std::unique_ptr<Announcer>(new Announcer(std::move(state)));
}

Announcer::~Announcer()
{
    if (!m_state)
        return;
    // Stopping the poll first joins its thread, so no callback can touch State while the client
    // and poll are freed.
    avahi_threaded_poll_stop(m_state->poll);
    if (m_state->client)
        avahi_client_free(m_state->client); // frees the entry group too
    avahi_threaded_poll_free(m_state->poll);
}

} // namespace velunaris::receiver
