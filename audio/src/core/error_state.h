// The engine's error code, kept per calling thread.
#pragma once

namespace lumenaudio {

void setError(int code);
int lastError();

} // namespace lumenaudio
