#pragma once

// A scripted stand-in for the host channel: records every call, answers
// from a script, fails on demand and can hold answers back until released.

#include "native_bridge.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace velunaris::testing {

struct RecordedCall {
    QString method;
    std::optional<json::value> arguments;
    // For "request": the service path.
    QString path() const;
    // For "request": the body, or null when none was sent.
    json::value body() const;
    bool hasBody() const;
};

struct Answer {
    json::value value;
    bool fails = false;
    QString code;
    QString message;

    static Answer ok(json::value v) { return {std::move(v), false, {}, {}}; }
    static Answer failure(QString message = {}, QString code = QStringLiteral("error"))
    {
        return {json::value(), true, std::move(code), std::move(message)};
    }
};

class FakeChannel : public QObject, public NativeChannel {
    Q_OBJECT
public:
    // Answers for a method name (for "request", the key is "request " + path,
    // falling back to "request" when nothing is scripted for the path). Each
    // call takes the next scripted answer; the last one is reused.
    void script(const QString &key, Answer answer);
    void script(const QString &key, json::value value) { script(key, Answer::ok(std::move(value))); }
    void fail(const QString &key, QString message = {}) { script(key, Answer::failure(std::move(message))); }
    void clear(const QString &key) { m_script.erase(key); }

    // Holds back answers for `key` until release(key) is called.
    void hold(const QString &key) { m_held.insert(key); }
    void release(const QString &key);
    // Ends the answers still held back: their calls fail ("closed"), as
    // they would with a host that went away. Later calls fail the same way.
    void close();
    bool isClosed() const { return m_closed; }

    // Answers `key` with `answer` alone until restoreScripts(), which puts
    // back what was scripted for it before (a set-up's own answers). A hold
    // on `key` is lifted meanwhile, which it cannot be while held calls
    // wait: false then, and nothing changes.
    bool scriptOver(const QString &key, Answer answer);
    void restoreScripts();
    // Forgets the calls recorded from position `from` on whose name (as
    // callNames() gives it) is one of `keys`.
    void forgetCalls(std::size_t from, const QSet<QString> &keys);

    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override;

    const std::vector<RecordedCall> &calls() const { return m_calls; }
    // "method" or "request <path>" for every call, in order.
    QStringList callNames() const;
    std::vector<RecordedCall> callsTo(const QString &key) const;
    int count(const QString &key) const { return int(callsTo(key).size()); }
    void resetCalls() { m_calls.clear(); }
    int pending() const { return m_pending; }
    // Calls not answered yet (held or about to be answered). Zero between
    // two turns of the event loop means the callers are done.
    int inFlight() const { return m_inFlight; }

signals:
    void released(const QString &key);
    void answered();

private:
    Answer next(const QString &key);

    std::map<QString, std::deque<Answer>> m_script;
    // What scriptOver() replaced: the former answers, or none when there
    // were none.
    std::map<QString, std::optional<std::deque<Answer>>> m_scriptedBefore;
    QSet<QString> m_holdsLifted;
    QSet<QString> m_held;
    std::vector<RecordedCall> m_calls;
    int m_pending = 0;
    int m_inFlight = 0;
    bool m_closed = false;
};

// Installs a fresh fake channel under the channel name and returns it. When
// the test lets the returned channel go, the channel is closed: a call whose
// answer it still holds back then ends (the callers keep the channel itself
// alive until their calls are over).
std::shared_ptr<FakeChannel> installFakeChannel();

} // namespace velunaris::testing
