/*
 * Builds the two failure types and turns any stored failure into text. Both functions rethrow the
 * exception and sort it by type in their catch clauses: errorText keeps each failure's own
 * wording, for logs, while errorMessage lets only host and interface messages reach the user.
 */
#include "errors.h"

namespace velunaris {

// what() falls back to the code when the message is empty; its std::string is made once, here.
HostError::HostError(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)),
      m_what(m_message.isEmpty() ? m_code.toStdString() : m_message.toStdString())
{
}

AppError::AppError(QString message)
    : m_message(std::move(message)), m_what(text().toStdString())
{
}

namespace {
const QString kUnavailable = QStringLiteral("Action indisponible.");
}

QString errorText(const std::exception_ptr &error)
{
    try {
        // A null pointer skips the rethrow and reaches the generic text below.
        if (error)
            std::rethrow_exception(error);
    } catch (const HostError &e) {
        return e.message().isEmpty() ? kUnavailable : e.message();
    } catch (const AppError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Exception: ") + kUnavailable;
}

QString errorMessage(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HostError &e) {
        return e.message().isEmpty() ? kUnavailable : e.message();
    } catch (const AppError &e) {
        QString text = e.text();
        text.remove(text.indexOf(QLatin1String("Exception: ")), 11);
        return text;
    } catch (...) {
        // Any other failure's text is a library's, in English, often its
        // class name: never shown.
    }
    return kUnavailable;
}

} // namespace velunaris
