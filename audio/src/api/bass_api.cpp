// The engine's C interface: argument checks, the per-thread error code, and
// a call into the engine for everything else. Every function body runs
// through guarded(), so no C++ exception reaches a C caller.
#include "bass.h"

#include "api/c_boundary.h"
#include "api/tag_slots.h"
#include "core/config_store.h"
#include "core/dispatched_tags.h"
#include "core/engine.h"
#include "core/error_state.h"

#include <cmath>
#include <cstdint>

using lumenaudio::Engine;
using lumenaudio::guarded;
using lumenaudio::setError;

namespace {

// Callers compare the high word with BASSVERSION: 0x02040000 >> 16 is 0x204.
constexpr DWORD kVersion = 0x02040000u;
// All bits set, since 0 is a real answer, such as the bytes held in an empty download buffer.
constexpr QWORD kNoPosition = static_cast<QWORD>(-1);
// 0 is a real option value too (no prebuffering), so only the error code tells an option that
// holds 0xFFFFFFFF from a failed call.
constexpr DWORD kNoValue = static_cast<DWORD>(-1);

// Overwrites what an earlier failed call left on this thread, so the stored code belongs to the
// latest call.
BOOL succeed() {
    setError(BASS_OK);
    return TRUE;
}

BOOL fail(int code) {
    setError(code);
    return FALSE;
}

// Engine methods return their code instead of storing it; this stores it for the calling thread
// and maps it to the C result. BASS_ERROR_HANDLE is stored as 5 and returned as FALSE.
BOOL result(int code) { return code == BASS_OK ? succeed() : fail(code); }

} // namespace

extern "C" {

DWORD BASS_GetVersion(void) { return kVersion; }

int BASS_ErrorGetCode(void) { return lumenaudio::lastError(); }

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    return guarded<BOOL>(FALSE, [&] {
        return lumenaudio::config().set(option, value) ? succeed() : fail(BASS_ERROR_ILLTYPE);
    });
}

DWORD BASS_GetConfig(DWORD option) {
    return guarded<DWORD>(kNoValue, [&] {
        std::uint32_t value = 0; // the store's type; DWORD is wider on Windows
        if (!lumenaudio::config().get(option, value)) {
            setError(BASS_ERROR_ILLTYPE);
            return kNoValue;
        }
        setError(BASS_OK);
        return static_cast<DWORD>(value);
    });
}

BOOL BASS_SetConfigPtr(DWORD option, const void *value) {
    return guarded<BOOL>(FALSE, [&] {
        return lumenaudio::config().setPointer(option, value) ? succeed() : fail(BASS_ERROR_ILLTYPE);
    });
}

// The flags, window and device GUID are ignored, whatever they hold.
BOOL BASS_Init(int device, DWORD freq, DWORD, HWND, const void *) {
    return guarded<BOOL>(FALSE, [&] { return result(Engine::instance().init(device, freq)); });
}

BOOL BASS_Free(void) {
    return guarded<BOOL>(FALSE, [&] { return result(Engine::instance().free()); });
}

HSTREAM BASS_StreamCreateURL(const char *url, DWORD, DWORD flags, DOWNLOADPROC *proc, void *user) {
    return guarded<HSTREAM>(0, [&] {
        int error = BASS_OK;
        const HSTREAM handle = Engine::instance().createStream(url, flags, proc, user, error);
        // The handle decides, not error: what the engine left in error counts only when no stream
        // came back.
        setError(handle != 0 ? BASS_OK : error);
        return handle;
    });
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return guarded<BOOL>(FALSE, [&] { return result(Engine::instance().freeStream(handle)); });
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    return guarded<QWORD>(kNoPosition, [&] {
        // The shared pointer keeps the stream object alive to the end of the call, even when
        // another thread frees the handle meanwhile.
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
    });
}

// The restart argument is ignored: a stream that is already playing goes on as it is and the call
// succeeds.
BOOL BASS_ChannelPlay(DWORD handle, BOOL) {
    return guarded<BOOL>(FALSE, [&] { return result(Engine::instance().play(handle)); });
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    return guarded<BOOL>(FALSE, [&] {
        const auto stream = Engine::instance().find(handle);
        if (!stream)
            return fail(BASS_ERROR_HANDLE);
        if (attrib != BASS_ATTRIB_VOL)
            return fail(BASS_ERROR_ILLTYPE);
        // The finite test is needed for NaN, which compares false with everything: it would pass
        // both the test below 0 and the clamp at 1 and reach the stream.
        if (!std::isfinite(value) || value < 0.0f)
            return fail(BASS_ERROR_ILLPARAM);
        // Too loud is clamped, not refused: 1.5 becomes 1.0, while -0.1 has already failed above.
        stream->setVolume(value > 1.0f ? 1.0f : value);
        return succeed();
    });
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC *proc, void *user) {
    // The return type is spelled out because the plain 0 of the failure paths and the HSYNC at the
    // end would deduce different types.
    return guarded<HSYNC>(0, [&]() -> HSYNC {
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
        const HSYNC sync = stream->addSync(type, proc, user);
        setError(BASS_OK);
        return sync;
    });
}

const char *BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const auto stream = Engine::instance().find(handle);
        if (!stream) {
            setError(BASS_ERROR_HANDLE);
            return nullptr;
        }
        if (tags != BASS_TAG_META && tags != BASS_TAG_OGG) {
            setError(BASS_ERROR_NOTAVAIL);
            return nullptr;
        }
        const auto kind = tags == BASS_TAG_META ? lumenaudio::TagKind::Meta : lumenaudio::TagKind::Ogg;
        std::string &slot = lumenaudio::tagSlot(kind);
        // Inside a sync callback the text of the change being reported wins over the stream's
        // current tags, which may be newer. It is copied because it lives only as long as that
        // dispatch. The stream lookup comes first, so a callback that has freed its own stream
        // gets BASS_ERROR_HANDLE here.
        if (const std::string *dispatched = lumenaudio::DispatchedTags::find(handle, kind))
            slot = *dispatched;
        else if (!stream->copyTags(kind, slot)) {
            setError(BASS_ERROR_NOTAVAIL);
            return nullptr;
        }
        setError(BASS_OK);
        return slot.c_str();
    });
}

} // extern "C"
