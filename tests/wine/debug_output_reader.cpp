// Prints what Windows programs write to the system debugger output
// (OutputDebugString), one message after another on standard output, as a
// debug-output viewer shows it: the tests read the player's trace this way,
// and the player itself stays as it is on Windows (Qt's default message
// handler writes there when the program has no console).
//
// The system's protocol: a viewer owns the shared section DBWIN_BUFFER (the
// writer's process id, then the text) and two events; it sets
// DBWIN_BUFFER_READY when the section is free, and a writer fills it and sets
// DBWIN_DATA_READY.
//
//   debug_output_reader.exe [READY_FILE]
// READY_FILE (a Windows path) is created once the viewer is listening, so a
// test starts the program it watches only then.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kSectionSize = 4096;

struct Viewer {
    HANDLE bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    HANDLE dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, L"DBWIN_BUFFER");
    const char *view =
        section ? static_cast<const char *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, kSectionSize)) : nullptr;

    bool ok() const { return bufferReady && dataReady && view; }
};

} // namespace

int main(int argc, char **argv) {
    // The tests read the output on Linux: line feeds stay as they are
    // instead of becoming CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    Viewer viewer;
    if (!viewer.ok()) {
        std::fprintf(stderr, "debug_output_reader: cannot open the debug output (error %lu)\n", GetLastError());
        return 1;
    }
    if (argc > 1) {
        HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    for (;;) {
        SetEvent(viewer.bufferReady);
        if (WaitForSingleObject(viewer.dataReady, INFINITE) != WAIT_OBJECT_0)
            return 1;
        // The writer ends the text with a NUL inside the section.
        const char *text = viewer.view + sizeof(DWORD);
        const std::size_t length = strnlen(text, kSectionSize - sizeof(DWORD));
        std::fwrite(text, 1, length, stdout);
        if (length == 0 || text[length - 1] != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
