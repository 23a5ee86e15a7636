#pragma once

#include <QString>

namespace velunaris::bench {

// Time to the first picture of a film with the real mpv, started with the
// desktop host's own command line, on the demo film served over HTTPS by
// the reference service on this machine: from the start of the player to
// its first frame, for a play request and for a version switch (a start at
// a position). Medians in milliseconds, -1 when not measured (`error` then
// says why).
struct FirstPicture {
    double playMs = -1;
    double switchMs = -1;
    QString video; // how the frames were shown ("null" without a display)
    QString error;
};

FirstPicture measureFirstPicture(int runs);

} // namespace velunaris::bench
