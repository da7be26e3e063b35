#pragma once
// For the confinement's own tests (`mezzotone-decode --serve --try-escape`):
// instead of decoding, each decoding process, once confined, tries what a
// decoder taken over by a crafted file would, and tells what happened.

// Tries to open a file and to make a socket, and writes one line for each to
// the result file at `descriptor` ("open: " or "socket: " followed by
// "allowed" or the error); then tries to start a harmless program, which a
// confined process does not survive. Returns only when that program could
// not be started.
void gTryToEscape(int descriptor);
