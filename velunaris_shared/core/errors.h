#pragma once

#include <QString>
#include <exception>
#include <string>

namespace velunaris {

// A failure reported by the native host: a code and a message (possibly empty).
class HostError : public std::exception {
public:
    HostError(QString code, QString message);
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_code;
    QString m_message;
    std::string m_what;
};

// A failure raised by the interface itself, carrying its French message.
// Its full text form is "Exception: " followed by the message.
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const QString &message() const { return m_message; }
    QString text() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// Full text form of a failure: "Exception: " and the message for the
// interface's own, a library's own text for any other. For logs and
// internal use; never shown as it is.
QString errorText(const std::exception_ptr &error);

// The message shown to the user for a failure, always French: a host
// error's message (or "Action indisponible." when it has none), the
// interface's own failure's text form with the first "Exception: " removed,
// and "Action indisponible." for any other failure (whose text comes from a
// library, in English).
QString errorMessage(const std::exception_ptr &error);

} // namespace velunaris
