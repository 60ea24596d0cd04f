// The engine's C interface: argument checks, the per-thread error code, and
// a call into the engine for everything else.
#include "bass.h"

#include "core/config_store.h"
#include "core/engine.h"
#include "core/error_state.h"

#include <cmath>

using lumenaudio::Engine;
using lumenaudio::setError;

namespace {

constexpr DWORD kVersion = 0x02040000u;
constexpr QWORD kNoPosition = static_cast<QWORD>(-1);

BOOL succeed() {
    setError(BASS_OK);
    return TRUE;
}

BOOL fail(int code) {
    setError(code);
    return FALSE;
}

BOOL result(int code) { return code == BASS_OK ? succeed() : fail(code); }

} // namespace

extern "C" {

DWORD BASS_GetVersion(void) { return kVersion; }

int BASS_ErrorGetCode(void) { return lumenaudio::lastError(); }

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    return lumenaudio::config().set(option, value) ? succeed() : fail(BASS_ERROR_ILLTYPE);
}

DWORD BASS_GetConfig(DWORD option) {
    DWORD value = 0;
    if (!lumenaudio::config().get(option, value)) {
        setError(BASS_ERROR_ILLTYPE);
        return static_cast<DWORD>(-1);
    }
    setError(BASS_OK);
    return value;
}

BOOL BASS_SetConfigPtr(DWORD option, const void *value) {
    return lumenaudio::config().setPointer(option, value) ? succeed() : fail(BASS_ERROR_ILLTYPE);
}

BOOL BASS_Init(int device, DWORD freq, DWORD, HWND, const void *) {
    return result(Engine::instance().init(device, freq));
}

BOOL BASS_Free(void) { return result(Engine::instance().free()); }

HSTREAM BASS_StreamCreateURL(const char *url, DWORD, DWORD flags, DOWNLOADPROC *proc, void *user) {
    int error = BASS_OK;
    const HSTREAM handle = Engine::instance().createStream(url, flags, proc, user, error);
    setError(handle != 0 ? BASS_OK : error);
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) { return result(Engine::instance().freeStream(handle)); }

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    const auto stream = Engine::instance().find(handle);
    if (!stream) {
        setError(BASS_ERROR_HANDLE);
        return kNoPosition;
    }
    const auto position = stream->filePosition(mode);
    if (!position) {
        setError(BASS_ERROR_NOTAVAIL);
        return kNoPosition;
    }
    setError(BASS_OK);
    return *position;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL) { return result(Engine::instance().play(handle)); }

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    const auto stream = Engine::instance().find(handle);
    if (!stream)
        return fail(BASS_ERROR_HANDLE);
    if (attrib != BASS_ATTRIB_VOL)
        return fail(BASS_ERROR_ILLTYPE);
    if (!std::isfinite(value) || value < 0.0f)
        return fail(BASS_ERROR_ILLPARAM);
    stream->setVolume(value > 1.0f ? 1.0f : value);
    return succeed();
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC *proc, void *user) {
    const auto stream = Engine::instance().find(handle);
    if (!stream) {
        setError(BASS_ERROR_HANDLE);
        return 0;
    }
    if (type != BASS_SYNC_META && type != BASS_SYNC_OGG_CHANGE && type != BASS_SYNC_END) {
        setError(BASS_ERROR_ILLTYPE);
        return 0;
    }
    if (proc == nullptr) {
        setError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    setError(BASS_OK);
    return stream->addSync(type, proc, user);
}

const char *BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    const auto stream = Engine::instance().find(handle);
    if (!stream) {
        setError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    const char *text = nullptr;
    if (tags == BASS_TAG_META)
        text = stream->tags(lumenaudio::TagKind::Meta);
    else if (tags == BASS_TAG_OGG)
        text = stream->tags(lumenaudio::TagKind::Ogg);
    setError(text != nullptr ? BASS_OK : BASS_ERROR_NOTAVAIL);
    return text;
}

} // extern "C"
