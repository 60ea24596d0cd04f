#include "output/com_thread.h"

#include <objbase.h>

namespace lumenaudio {
namespace {

// A thread's membership of the MTA, left when the thread ends.
class ApartmentMembership {
public:
    ApartmentMembership() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_OK, or S_FALSE: in the MTA already; RPC_E_CHANGED_MODE: in a
        // single-threaded apartment of the program's own.
        joined_ = SUCCEEDED(result);
    }
    ~ApartmentMembership() {
        if (joined_)
            CoUninitialize();
    }
    ApartmentMembership(const ApartmentMembership &) = delete;
    ApartmentMembership &operator=(const ApartmentMembership &) = delete;

    bool inMultithreadedApartment() const { return joined_; }

private:
    bool joined_ = false;
};

} // namespace

bool joinMultithreadedApartment() {
    thread_local ApartmentMembership membership;
    return membership.inMultithreadedApartment();
}

ComThread::ComThread() : thread_("lh-com", [this] { run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return started_; });
}

ComThread::~ComThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ComThread::run() {
    const bool joined = joinMultithreadedApartment();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        joined_ = joined;
        id_ = std::this_thread::get_id();
        started_ = true;
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, and everything posted has run
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what the task held is let go of here, in the MTA
        lock.lock();
    }
}

void ComThread::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void ComThread::runAndWait(const Task &task) {
    if (std::this_thread::get_id() == id_) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
        task();
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
        }
        doneWake.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

} // namespace lumenaudio
