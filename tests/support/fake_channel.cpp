/*
 * Records every call in order, answers each one from a per-key queue of scripted answers, and can
 * hold answers back until a key is released or the channel closes. invoke picks the key, takes its
 * answer at once, waits out any hold, then answers on a later turn of the event loop. m_pending
 * counts the calls waiting on holds, and m_inFlight counts those not yet answered. scriptOver and
 * restoreScripts swap a key's answers for a while and then put them back.
 */
#include "fake_channel.h"

#include "tasks.h"
#include "test_util.h"

#include <QPointer>
#include <QSet>

namespace velunaris::testing {

QString RecordedCall::path() const
{
    if (!arguments || !arguments->is_object())
        return {};
    return textOf(arguments->get_object(), "path");
}

// Null both when the arguments are not an object and when they hold no body; hasBody tells an
// absent body from a null one.
json::value RecordedCall::body() const
{
    if (!arguments || !arguments->is_object())
        return nullptr;
    const json::value *b = arguments->get_object().if_contains("body");
    return b ? *b : json::value();
}

bool RecordedCall::hasBody() const
{
    return arguments && arguments->is_object() && arguments->get_object().contains("body");
}

void FakeChannel::script(const QString &key, Answer answer)
{
    m_script[key].push_back(std::move(answer));
}

void FakeChannel::release(const QString &key)
{
    m_held.remove(key);
    emit released(key);
}

void FakeChannel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    const QSet<QString> held = std::exchange(m_held, {});
    for (const QString &key : held)
        emit released(key);
}

namespace {

HostError closedError()
{
    return HostError(QStringLiteral("closed"), QStringLiteral("L’application hôte est fermée."));
}

} // namespace

// Refuses while calls wait on the hold, since lifting it would leave them waiting; otherwise the
// lifted hold is remembered so restoreScripts puts it back. The former answers are saved only on
// the first override of a key, so repeated overrides still restore the set-up's own.
bool FakeChannel::scriptOver(const QString &key, Answer answer)
{
    if (m_held.contains(key)) {
        if (m_pending > 0)
            return false;
        m_held.remove(key);
        m_holdsLifted.insert(key);
    }
    if (!m_scriptedBefore.count(key)) {
        const auto found = m_script.find(key);
        m_scriptedBefore[key] = found == m_script.end() ? std::nullopt : std::make_optional(found->second);
    }
    m_script[key] = {std::move(answer)};
    return true;
}

void FakeChannel::restoreScripts()
{
    for (auto &[key, before] : m_scriptedBefore) {
        if (before)
            m_script[key] = std::move(*before);
        else
            m_script.erase(key);
    }
    m_scriptedBefore.clear();
    m_held.unite(m_holdsLifted);
    m_holdsLifted.clear();
}

void FakeChannel::forgetCalls(std::size_t from, const QSet<QString> &keys)
{
    // The calls before from are kept whatever their names; only later ones are filtered.
    std::vector<RecordedCall> kept(m_calls.begin(), m_calls.begin() + std::ptrdiff_t(std::min(from, m_calls.size())));
    for (std::size_t i = kept.size(); i < m_calls.size(); ++i) {
        const RecordedCall &c = m_calls[i];
        const QString name = c.method == QLatin1String("request") ? QStringLiteral("request ") + c.path() : c.method;
        if (!keys.contains(name))
            kept.push_back(c);
    }
    m_calls = std::move(kept);
}

// The front answer is popped only when another follows, so the last one is served to every later
// call.
Answer FakeChannel::next(const QString &key)
{
    auto found = m_script.find(key);
    if (found == m_script.end() || found->second.empty())
        return Answer::failure(QStringLiteral("Méthode non scriptée : ") + key, QStringLiteral("unscripted"));
    Answer answer = found->second.front();
    if (found->second.size() > 1)
        found->second.pop_front();
    return answer;
}

QCoro::Task<json::value> FakeChannel::invoke(QString method, std::optional<json::value> arguments)
{
    RecordedCall call{method, arguments};
    m_calls.push_back(call);
    QString key = method;
    // A path-specific key is used when it is scripted or held; otherwise the call falls back to
    // the plain request key.
    if (method == QLatin1String("request")) {
        const QString specific = QStringLiteral("request ") + call.path();
        if (m_script.count(specific) || m_held.contains(specific))
            key = specific;
    }
    // The call is recorded even when the channel is closed, and in that case no answer is taken.
    if (m_closed)
        throw closedError();
    // Take the answer now, so that the script order follows the call order.
    Answer answer = next(key);
    // Each wait ends when the channel is destroyed too; nothing of it is
    // touched after that.
    QPointer<FakeChannel> self(this);
    if (m_held.contains(key)) {
        ++m_pending;
        // Every release wakes each waiter, and each loops until its own key is free. A close also
        // releases, and the closed check after the wait then fails the call.
        while (self && self->m_held.contains(key))
            co_await untilSignal(this, &FakeChannel::released);
        if (!self)
            throw closedError();
        --m_pending;
        if (m_closed)
            throw closedError();
    }
    // Like a real host, answer on a later turn of the event loop.
    ++m_inFlight;
    co_await nextTurn();
    if (!self)
        throw closedError();
    --m_inFlight;
    emit answered();
    // A scripted failure is thrown only after the turn, just as an answer is delivered.
    if (answer.fails)
        throw HostError(answer.code, answer.message);
    co_return answer.value;
}

QStringList FakeChannel::callNames() const
{
    QStringList names;
    for (const auto &c : m_calls)
        names << (c.method == QLatin1String("request") ? QStringLiteral("request ") + c.path() : c.method);
    return names;
}

std::vector<RecordedCall> FakeChannel::callsTo(const QString &key) const
{
    std::vector<RecordedCall> out;
    for (const auto &c : m_calls) {
        const QString name = c.method == QLatin1String("request") ? QStringLiteral("request ") + c.path() : c.method;
        // Matching the method too means the key request selects every request call, whatever its
        // path.
        if (name == key || c.method == key)
            out.push_back(c);
    }
    return out;
}

std::shared_ptr<FakeChannel> installFakeChannel()
{
    auto channel = std::make_shared<FakeChannel>();
    provideNativeChannel(QString::fromLatin1(kNativeChannelName), channel);
    // The test's own handle: a call still held back keeps the channel (its
    // bridge holds it for the whole call), so the test letting it go is what
    // ends such calls.
    return std::shared_ptr<FakeChannel>(channel.get(), [channel](FakeChannel *) { channel->close(); });
}

} // namespace velunaris::testing
