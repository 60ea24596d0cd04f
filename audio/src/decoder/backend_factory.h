// Makes the back-end of a kind. The FFmpeg one may be missing (its module
// could not be loaded): then nullptr, and the log says why.
#pragma once

#include "decoder/backend_choice.h"
#include "decoder/decoder_backend.h"

#include <memory>

namespace lumenaudio {

std::unique_ptr<DecoderBackend> makeBackend(BackendKind kind, const BackendSetup &setup);

} // namespace lumenaudio
