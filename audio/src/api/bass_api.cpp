// The engine's C interface. Placeholder bodies until the pipeline lands.
#include "bass.h"

extern "C" {

DWORD BASS_GetVersion(void) { return 0x02040000u; }
int BASS_ErrorGetCode(void) { return BASS_ERROR_UNKNOWN; }
BOOL BASS_SetConfig(DWORD, DWORD) { return FALSE; }
DWORD BASS_GetConfig(DWORD) { return 0; }
BOOL BASS_SetConfigPtr(DWORD, const void *) { return FALSE; }
BOOL BASS_Init(int, DWORD, DWORD, HWND, const void *) { return FALSE; }
BOOL BASS_Free(void) { return FALSE; }
HSTREAM BASS_StreamCreateURL(const char *, DWORD, DWORD, DOWNLOADPROC *, void *) { return 0; }
BOOL BASS_StreamFree(HSTREAM) { return FALSE; }
QWORD BASS_StreamGetFilePosition(HSTREAM, DWORD) { return static_cast<QWORD>(-1); }
BOOL BASS_ChannelPlay(DWORD, BOOL) { return FALSE; }
BOOL BASS_ChannelSetAttribute(DWORD, DWORD, float) { return FALSE; }
HSYNC BASS_ChannelSetSync(DWORD, DWORD, QWORD, SYNCPROC *, void *) { return 0; }
const char *BASS_ChannelGetTags(DWORD, DWORD) { return nullptr; }
}
