// velunaris-receiver: the TV end of casting. A full-screen window that waits
// for a sender, and mpv that plays what it asks for.

#include "announcer.h"
#include "app_shell.h"
#include "receiver_player.h"
#include "receiver_protocol.h"
#include "receiver_server.h"

#include <QCommandLineParser>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <cstdio>

// Imports the statically linked QML plugin of the shell module, so that its types can resolve when
// ReceiverWindow.qml is loaded from the resources.
Q_IMPORT_QML_PLUGIN(Velunaris_ShellPlugin)

namespace {

using namespace velunaris;
using namespace velunaris::receiver;
using namespace std::chrono_literals;

// Errors go to stderr with the program's prefix, which keeps stdout free for the single
// "listening" line.
void fail(const QString &message)
{
    std::fprintf(stderr, "velunaris-receiver : %s\n", qPrintable(message));
}

// Reads the raw argv before QGuiApplication exists, because the platform variables set for
// screenshots must be in place before the application object is built. Only an argument that is
// exactly the given text matches.
bool hasArgument(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// "HOST:PORT", "[v6]:PORT" or ":PORT".
bool parseListen(const QString &text, QHostAddress &address, quint16 &port)
{
    // Capture 1 is a bracketed IPv6 literal, capture 2 is a host with no colon or bracket (it may
    // be empty), and capture 3 is a port of one to five digits. For example, "[::1]:8009" gives
    // the host "::1", and ":9000" gives an empty host, which becomes Any.
    static const QRegularExpression pattern(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]*)):(\\d{1,5})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    const int value = match.captured(3).toInt();
    // Five digits can reach 99999, so the range is checked separately.
    if (value > 65535)
        return false;
    address = host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
    // QHostAddress built from text that is not a literal address is null, so host names are
    // refused here.
    if (address.isNull())
        return false;
    port = quint16(value);
    return true;
}

// Renders the window once it has drawn, writes the PNG and quits.
QCoro::Task<> screenshot(QQuickWindow *window, QString file)
{
    // The fixed delay gives the scene time to draw before the window is grabbed.
    co_await QCoro::sleepFor(400ms);
    const QImage image = window->grabWindow();
    const bool saved = !image.isNull() && image.save(file, "PNG");
    if (!saved)
        fail(QStringLiteral("impossible d’écrire %1").arg(file));
    // The exit code is 0 only when the PNG was written; this ends the app.exec() call in main.
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Screenshot mode skips the service check, listening and the announcement, and sizes the
    // window from --size instead of showing it full screen.
    const bool shot = hasArgument(argc, argv, "--screenshot");
    if (shot) {
        // Rendered off screen, without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    // The command line as started: the windowing system may take options
    // out of argv (Qt's X11 platform takes "--name") before they are read.
    QStringList original;
    // The copy is taken before QGuiApplication is constructed, because the constructor may remove
    // options from argc and argv.
    for (int i = 0; i < argc; ++i)
        original << QString::fromLocal8Bit(argv[i]);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("velunaris-receiver"));
    QGuiApplication::setOrganizationName(QStringLiteral("Velunaris"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Récepteur TV de Velunaris : lit les films envoyés par "
                                                    "l’application."));
    parser.addHelpOption();
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Nom du récepteur sur le réseau."),
                                        QStringLiteral("NOM"), QString::fromUtf8(kDefaultName));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Adresse d’écoute (HÔTE:PORT)."),
                                          QStringLiteral("HÔTE:PORT"),
                                          QStringLiteral("0.0.0.0:%1").arg(kDefaultPort));
    const QCommandLineOption serviceOption(QStringLiteral("service"),
                                           QStringLiteral("Adresse du service (https://HÔTE:PORT)."),
                                           QStringLiteral("ADRESSE"));
    const QCommandLineOption caOption(QStringLiteral("ca"),
                                      QStringLiteral("Autorité de certification du service (fichier PEM)."),
                                      QStringLiteral("FICHIER"));
    const QCommandLineOption mpvOption(QStringLiteral("mpv"), QStringLiteral("Programme mpv à lancer."),
                                       QStringLiteral("PROGRAMME"), QStringLiteral("mpv"));
    const QCommandLineOption mpvArgOption(QStringLiteral("mpv-option"),
                                          QStringLiteral("Option de plus pour mpv (répétable), par exemple "
                                                         "--mpv-option=--vo=null."),
                                          QStringLiteral("OPTION"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Rend l’écran d’attente dans un PNG, puis quitte."),
                                              QStringLiteral("FICHIER"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Taille de la capture (LxH)."),
                                        QStringLiteral("LxH"), QStringLiteral("1920x1080"));
    parser.addOptions({nameOption, listenOption, serviceOption, caOption, mpvOption, mpvArgOption,
                       screenshotOption, sizeOption});
    // QCommandLineParser::process prints help or an error and exits the program on --help or on an
    // unknown option.
    parser.process(programArguments(original, QCoreApplication::arguments()));

    // Surrounding blanks are dropped and the name is cut to its first 63 characters; a name that
    // ends up empty makes the program exit with code 2.
    const QString name = parser.value(nameOption).trimmed().left(63);
    if (name.isEmpty()) {
        fail(QStringLiteral("--name : un nom est attendu."));
        return 2;
    }
    const QUrl service(parser.value(serviceOption), QUrl::StrictMode);
    const bool serviceValid = service.isValid() && !service.host().isEmpty() &&
                              (service.scheme() == QLatin1String("https") || service.scheme() == QLatin1String("http")) &&
                              service.userInfo().isEmpty() && !service.hasQuery() && !service.hasFragment();
    if (!shot && !serviceValid) {
        fail(QStringLiteral("--service : l’adresse du service est attendue (https://HÔTE:PORT)."));
        return 2;
    }
    QHostAddress listenAddress;
    quint16 listenPort = 0;
    if (!parseListen(parser.value(listenOption), listenAddress, listenPort)) {
        fail(QStringLiteral("--listen : HÔTE:PORT attendu, par exemple 0.0.0.0:%1.").arg(kDefaultPort));
        return 2;
    }
    QSize size;
    if (shot) {
        // Each side needs two to five digits; for example, "1280x720" gives QSize(1280, 720) and
        // "8x8" is refused.
        static const QRegularExpression sizePattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
        const auto match = sizePattern.match(parser.value(sizeOption));
        if (!match.hasMatch()) {
            fail(QStringLiteral("--size : LARGEURxHAUTEUR attendu."));
            return 2;
        }
        size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    }

    // Missing fonts are only reported, and startup continues.
    if (!loadApplicationFonts())
        fail(QStringLiteral("certaines polices n’ont pas pu être chargées"));

    PlayerOptions playerOptions;
    playerOptions.program = parser.value(mpvOption);
    playerOptions.caFile = parser.value(caOption);
    playerOptions.extraArguments = parser.values(mpvArgOption);
    // Destruction runs in reverse order of declaration: the engine goes first, then the announcer,
    // the server and finally the player, so the QML and the server are gone before the player they
    // use.
    ReceiverPlayer player(playerOptions);
    ReceiverServer server(name, service, &player);

    std::unique_ptr<Announcer> announcer;
    if (!shot) {
        QString why;
        // The reason for a failed listen comes back through why and is shown next to the --listen
        // text.
        if (!server.listen(listenAddress, listenPort, &why)) {
            fail(QStringLiteral("écoute impossible sur %1 (%2)").arg(parser.value(listenOption), why));
            return 1;
        }
        // Read by scripts and tests that start the receiver on port 0.
        std::printf("listening ws://%s:%u\n",
                    qPrintable(listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                                   ? QStringLiteral("[%1]").arg(listenAddress.toString())
                                   : listenAddress.toString()),
                    unsigned(server.port()));
        // stdout is usually block-buffered when it is a pipe, so flushing lets a reading script
        // see the line at once.
        std::fflush(stdout);
        // server.port() is used rather than listenPort, so that listening on port 0 announces the
        // port that was actually bound.
        announcer = Announcer::start(name, server.port());
        if (!announcer)
            fail(QStringLiteral("Avahi indisponible : pas d’annonce sur le réseau (le récepteur reste joignable par "
                                "son adresse)."));
    }

    QQmlApplicationEngine engine;
    // The modules' qmldir files live in the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The window reaches the server through its "receiver" initial property.
    QVariantMap initial{{QStringLiteral("receiver"), QVariant::fromValue(&server)}};
    if (shot) {
        initial.insert(QStringLiteral("width"), size.width());
        initial.insert(QStringLiteral("height"), size.height());
        initial.insert(QStringLiteral("fullScreen"), false);
    }
    engine.setInitialProperties(initial);
    engine.load(QUrl(QStringLiteral("qrc:/VelunarisReceiver/qml/ReceiverWindow.qml")));
    // A QML load failure leaves no root object, and the program exits with code 1.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    // The task runs on the event loop started below and quits the application itself.
    if (shot)
        screenshot(window, parser.value(screenshotOption));
    return app.exec();
}
