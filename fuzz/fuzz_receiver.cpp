// One text frame from a sender, as the receiver checks it before acting.

#include "fuzz_util.h"
#include "receiver_protocol.h"

#include <QUrl>

using namespace velunaris;
using namespace velunaris::receiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        // A refused frame throws ProtocolError; the catch still builds the failure reply from the
        // error's id and message.
        const ReceiverMessage message = parseReceiverMessage(fuzz::text(data, size));
        (void)okReply(message.id);
        // For a Load command the file id is joined to a fixed service address.
        if (message.command == Command::Load)
            (void)streamAddress(QUrl(QStringLiteral("https://service.example/")), message.load.fileId);
    } catch (const ProtocolError &refused) {
        (void)failedReply(refused.id(), refused.message());
        (void)errorMessage(refused.message());
    }
    return 0;
}
