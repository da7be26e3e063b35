#pragma once
// A request on the decoding service's socket: the gDecodeRequest's bytes
// with its two descriptors, the image file and the result file, beside them
// in one message. The loader sends it and the service receives it through
// these two, so that both ends read the message alike.

#include "image/answer/decode_result.h"

// Sends `request` with the descriptors `image` and `result` on `socket`;
// false unless it went whole.
bool gSendDecodeRequest(int socket, const gDecodeRequest& request, int image, int result);

// Receives one message from `socket`: true with `request` and the two
// descriptors (the caller's to close) for a whole request. Otherwise false,
// with both descriptors -1 and whatever descriptors came closed; `stray` then
// tells a lone stop byte (kDecodeStop, which may cross the reply of a decode
// that has just ended) from the loader's end closing or a malformed message.
bool gReceiveDecodeRequest(int socket, gDecodeRequest* request, int* image, int* result, bool* stray);
