#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

// One open of the station stream for the opening worker to run.
struct OpenRequest {
    QString url;
    quint64 generation = 0;
};

// Hands open requests from the GUI thread to the opening worker. It holds one
// request: a newer one replaces one the worker has not taken yet. Any thread.
class OpenRequestSlot {
public:
    void put(OpenRequest request);
    // Waits until a request is there (and takes it) or the slot is closed
    // (then the result is empty).
    std::optional<OpenRequest> take();
    // Wakes a waiting take() and refuses every later request.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<OpenRequest> pending_; // guarded by mutex_
    bool closed_ = false;                // guarded by mutex_
};
