/*
 * Lumenharbor audio engine: public C interface.
 *
 * Plain functions with C linkage over 32-bit handles. One stream is an
 * internet radio stream played on the output device chosen by BASS_Init:
 * a download thread (HTTP, ICY metadata stripped) fills a bounded download
 * buffer, a decoder thread turns it into float stereo at the device rate,
 * an output thread plays it. Sync callbacks run on the engine's own
 * callback thread, one at a time and in event order, never while an engine
 * lock is held, so a callback may call back into the engine.
 *
 * Every call that fails sets an error code for the calling thread, read
 * with BASS_ErrorGetCode(); a call that succeeds sets BASS_OK.
 */
#ifndef LUMENHARBOR_BASS_H
#define LUMENHARBOR_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the basic types are the system's own (DWORD is an unsigned
   long there, 32 bits wide); elsewhere they are defined here, as wide. */
#ifdef _WIN32
#include <windows.h>
#else
#ifndef CALLBACK
#define CALLBACK
#endif
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int BOOL;
typedef void *HWND;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif
typedef uint64_t QWORD;

typedef DWORD HSTREAM; /* a stream; 0 means none */
typedef DWORD HSYNC;   /* a sync set on a stream */

/* Version: the high 16 bits are the interface version, 2.4. */
#define BASSVERSION 0x204

/* Error codes */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNKNOWN -1

/* Configuration options (BASS_SetConfig / BASS_SetConfigPtr) */
#define BASS_CONFIG_UPDATEPERIOD 0  /* output update period, ms */
#define BASS_CONFIG_NET_TIMEOUT 11  /* connect time-out, ms */
#define BASS_CONFIG_NET_PREBUF 15   /* engine's own prebuffering, % of buffer (0 = none) */
#define BASS_CONFIG_NET_PROXY 16    /* pointer: "host:port" proxy, NULL = direct */
#define BASS_CONFIG_NET_PLAYLIST 21 /* 1 = follow .pls/.m3u playlists */
#define BASS_CONFIG_FLOATDSP 24     /* 1 = float sample processing */

/* Stream creation flags */
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_STREAM_AUTOFREE 0x40000 /* free the stream when it has ended */
#define BASS_STREAM_BLOCK 0x100000   /* fixed download buffer, no seeking */
#define BASS_STREAM_DECODE 0x200000  /* decode only, no output */
#define BASS_STREAM_STATUS 0x800000  /* hand response headers to the download callback */

/* Positions for BASS_StreamGetFilePosition */
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DOWNLOAD 1 /* bytes held in the download buffer, not yet decoded */
#define BASS_FILEPOS_END 2      /* capacity of the download buffer */
#define BASS_FILEPOS_START 3
#define BASS_FILEPOS_CONNECTED 4 /* 1 while the server connection is open, else 0 */

/* Sync types */
#define BASS_SYNC_END 2
#define BASS_SYNC_META 4
#define BASS_SYNC_OGG_CHANGE 12

/* Channel attributes */
#define BASS_ATTRIB_VOL 2

/* Tag types */
#define BASS_TAG_OGG 2  /* "key=value\0...\0\0" */
#define BASS_TAG_META 5 /* "StreamTitle='...';StreamUrl='...';" */

/* Download callback: response headers (each line NUL-terminated, list ended
   by an empty one) when the stream was opened with BASS_STREAM_STATUS, then
   the downloaded bytes; length 0 and buffer NULL once the download ends. */
typedef void(CALLBACK DOWNLOADPROC)(const void *buffer, DWORD length, void *user);

/* Sync callback: runs on the engine's callback thread. */
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);

DWORD BASS_GetVersion(void);
int BASS_ErrorGetCode(void);

BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void *value);

/* device -1: the default output (PulseAudio); 0: no sound (paced in real time). */
BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void *dsguid);
BOOL BASS_Free(void);

HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user);
/* Once it has returned, no sync callback of the stream runs any more: it
   waits for one that is running, unless called from inside that callback.
   Allowed from any callback, also for the calling stream. */
BOOL BASS_StreamFree(HSTREAM handle);
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
/* The stream's tags of this kind (BASS_TAG_META or BASS_TAG_OGG), NULL when
   there are none yet. The text belongs to the calling thread, one per tag
   kind: it stays readable until the same thread calls BASS_ChannelGetTags
   again for the same kind, or BASS_Free is called, even if the stream is
   freed meanwhile (BASS_STREAM_AUTOFREE frees it on the callback thread
   when it ends). */
const char *BASS_ChannelGetTags(DWORD handle, DWORD tags);

#ifdef __cplusplus
}
#endif

#endif
