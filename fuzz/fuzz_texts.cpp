// Short texts from outside: durations of records, clock texts typed or
// received, stream addresses to cast or play, receiver addresses, scales,
// versions of the update feed, site paths, image addresses. The first byte
// chooses the reader.

#include "art_provider.h"
#include "cast_protocol.h"
#include "data.h"
#include "desktop_host.h"
#include "discovery.h"
#include "errors.h"
#include "fuzz_util.h"
#include "player_support.h"
#include "receiver_discovery.h"
#include "receiver_protocol.h"

#include <QUrl>
#include <cstring>

using namespace velunaris;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input = fuzz::text(data, size);
    // An empty input gives selector 0 and empty text, so durationMinutes reads "".
    const std::uint8_t selector = fuzz::takeByte(input);
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    const QUrl service(QStringLiteral("https://service.example:8443/"));
    try {
        // The remainder picks the reader: 0 to 10 each have a case, and 11 goes to default;
        // selector 23, for example, gives 11.
        switch (selector % 12) {
        case 0:
            (void)durationMinutes(text);
            break;
        case 1:
            // Only a clock text that parses is formatted back, a round trip through both readers.
            if (const auto seconds = parseCastClock(text))
                (void)castClock(*seconds);
            break;
        case 2: {
            double seconds = 0;
            // The first sizeof(double) bytes become a double, reaching values no clock text gives,
            // such as NaN, infinities or negatives; a shorter input does nothing.
            if (input.size() >= sizeof seconds) {
                std::memcpy(&seconds, input.data(), sizeof seconds);
                (void)castClock(seconds);
            }
            break;
        }
        case 3:
            (void)castFileId(text, QStringLiteral("service.example"), 8443);
            (void)castFileId(text, QStringLiteral("service.example"));
            break;
        case 4:
            (void)host::streamAddressAllowed(QUrl(text), service);
            break;
        case 5:
            // streamAddress is only given ids that validFileId accepts.
            if (receiver::validFileId(input))
                (void)receiver::streamAddress(service, text);
            break;
        case 6:
            if (const auto address = host::parseReceiverAddress(text)) {
                (void)address->address();
                (void)address->url();
            }
            break;
        case 7:
            (void)host::scaleFromText(text);
            break;
        case 8: {
            std::string_view rest = input;
            // takePart splits at the first NUL; without one, first is the whole input and rest is
            // empty.
            const std::string_view first = fuzz::takePart(rest);
            (void)host::compareVersions(QString::fromUtf8(first.data(), qsizetype(first.size())),
                                        QString::fromUtf8(rest.data(), qsizetype(rest.size())));
            break;
        }
        case 9:
            (void)host::servicePage(service, text);
            break;
        case 10:
            (void)isLoadableArtUrl(text);
            (void)artSource(text, kArtCoverWidth);
            break;
        // Remainder 11 only.
        default:
            (void)plain(text);
            (void)qualityLabel(text);
            (void)franchiseKey(text);
            break;
        }
    } catch (const AppError &) {
    } catch (const HostError &) {
    }
    return 0;
}
